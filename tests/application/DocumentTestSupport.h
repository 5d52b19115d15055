/*
 * Fixtures for document tests. SessionRequest records cancel and release calls and keeps a restart
 * command. DocumentTest starts the application, makes a controller whose documents stay hidden,
 * and sends alerts to a recorder it owns. Its helpers create saved or untitled documents and
 * settle pending work.
 */
#pragma once

#include "../../bench/BranchDocumentGenerator.h"
#include "ApplicationTestSupport.h"
#include "TestSupport.h"
#include "application/DocumentController.h"
#include "application/TWDocument.h"
#include "application/TWDocumentViewController.h"
#include "application/TWDocumentWindow.h"
#include "canvas/TWGraphicView.h"
#include "model/TWFileIO.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/NotificationQueue.h"
#include "platform/RecordingAlerts.h"
#include "platform/UndoManager.h"

// The session manager's request as the program sees it.
class SessionRequest : public SessionEndRequest
{
public:
    // Whether interaction is allowed is fixed here; cancel() and release() only count their calls.
    explicit SessionRequest(bool interaction) : m_interaction(interaction) {}
    bool allowsInteraction() override { return m_interaction; }
    void cancel() override { ++cancels; }
    void release() override { ++releases; }
    QStringList restartCommand() const override { return restart; }
    void setRestartCommand(const QStringList &command) override { restart = command; }
    int cancels = 0;
    int releases = 0;
    // As the toolkit sets it before it asks.
    QStringList restart{QStringLiteral("build/thinkweb"), QStringLiteral("-session"),
                        QStringLiteral("10a8_1700000000_1")};

private:
    bool m_interaction;
};

// A running application with documents made through the program's own
// controller; alerts are recorded and answered by the test.
class DocumentTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        start();
        documents = std::make_unique<TWDocumentController>();
        documents->setShowsWindows(false);
    }
    void TearDown() override
    {
        // The controller goes first so the flush after it delivers notifications queued as its
        // documents close.
        documents.reset();
        NotificationQueue::defaultQueue().flush();
    }

    // A saved generated document of `count` branches.
    QString savedDocument(const QString &name, int count = 30)
    {
        const QString path = dir.filePath(name);
        auto made = BranchDocument::makeDocument(count);
        EXPECT_EQ(made->saveToFile(path), TWFileIO::SaveSucceeded);
        // Only the path is returned, so callers reopen the file through open().
        made->detach();
        return path;
    }
    TWDocument *open(const QString &path)
    {
        return static_cast<TWDocument *>(documents->openDocument(QUrl::fromLocalFile(path), true));
    }
    TWDocument *untitled() { return static_cast<TWDocument *>(documents->newDocument()); }
    // One visible window of the given size, laid out.
    void show(TWDocument *document, QSize size = QSize(800, 600))
    {
        document->documentWindow()->resize(size);
        document->documentWindow()->show();
        settle();
    }
    void settle()
    {
        // Work posted during one pass runs on a later one, so several passes precede the flush and
        // final processing.
        for (int i = 0; i < 3; ++i)
            TestSupport::runEventLoopPass();
        NotificationQueue::defaultQueue().flush();
        QCoreApplication::processEvents();
    }

    RecordingAlerts alerts;
    // Members are built in order, so the scope sees a live recorder and is destroyed before it.
    Alerts::Scope alertsScope{&alerts};
    std::unique_ptr<TWDocumentController> documents;
};
