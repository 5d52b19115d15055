#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <utility>

// A call made once on a later pass of the event loop, however often it is
// asked for before then. An application object that ends drops the events
// posted to it: a call asked for under an application that has ended since
// is asked for again, so that an object living across application objects
// (a shared queue, the defaults) never waits for a call that cannot come.
class QueuedCall
{
public:
    template <class Call> void request(QObject *context, Call &&call)
    {
        if (m_queued && (m_application || !QCoreApplication::instance()))
            return;
        m_queued = true;
        m_application = QCoreApplication::instance();
        QMetaObject::invokeMethod(
            context,
            [this, call = std::forward<Call>(call)]() mutable {
                m_queued = false;
                call();
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<QCoreApplication> m_application;
    bool m_queued = false;
};
