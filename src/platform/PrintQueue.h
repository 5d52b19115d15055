#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The system's print scheduler, reached as its client library reaches it
// (the server named in the user's settings or CUPS_SERVER). A print is
// handed over as one finished PDF file, so that what the queue answers is
// known: a queue that refuses the job, one that is gone and a scheduler that
// does not answer are each told in the scheduler's own words.
namespace PrintQueue {

struct Option
{
    QByteArray name;
    QByteArray value;
};

struct Submission
{
    int job = 0; // the queue's number for the job; 0 when it was not taken
    QString error;

    explicit operator bool() const { return job > 0; }
};

// Hands the PDF file to `queue` (a printer's name; an instance after a
// slash is the printer's) as a job named `title`. Every exchange with the
// scheduler is bounded by `timeoutMs`. Blocks: run it off the window's thread.
Submission submit(const QString &queue, const QString &path, const QString &title,
                  const QList<Option> &options, int timeoutMs);

// Withdraws a job taken by submit(); false when it could not be.
bool cancel(const QString &queue, int job, int timeoutMs);

} // namespace PrintQueue
