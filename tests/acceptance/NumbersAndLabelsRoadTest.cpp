// Outline numbers and labels as a user meets them: numbers shown, a label
// typed longer, the document saved and opened again, a word replaced in
// every label and the hits walked, each looked at in the window.

#include "WindowManagerSupport.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "graphics/TWEnclosedGraphic.h"
#include "model/TWFileIO.h"

#include <QLineEdit>
#include <QPushButton>

#ifdef THINKWEB_TEST_XCB

class NumbersAndLabelsRoad : public UnderAWindowManager
{
protected:
    void SetUp() override
    {
        UnderAWindowManager::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        finder = std::make_unique<TWFindController>();
        TWFindController::setShared(finder.get());
    }
    void TearDown() override
    {
        TWFindController::setShared(nullptr);
        finder.reset();
        UnderAWindowManager::TearDown();
    }
    // Each branch's number label and label, "(wrapped)" after either where
    // its text takes more than one line of its size.
    static std::string shown(TWDocument *document)
    {
        const auto fits = [](const TWTextArea &t) {
            return t.requiredSizeForWidth(t.bounds().width()).height <= t.bounds().height() + 0.01f
                       ? QString()
                       : QStringLiteral(" (wrapped)");
        };
        QStringList out;
        TWMapBranch::BranchList all;
        currentMap(document)->root()->buildBranchArray(all);
        for (const auto &b : all) {
            if (b->isRoot())
                continue;
            QString number;
            for (int i = 0; i < b->countOfOtherEnclosedGraphics(); ++i)
                if (const auto r = b->objectInOtherEnclosedGraphicsAtIndex(i);
                    r->name() == TWMapBranch::OutlineNumberKey)
                    if (const auto t = std::dynamic_pointer_cast<TWTextArea>(r->graphic()))
                        number = t->text().string() + fits(*t);
            out << number + u' ' + label(*b) + fits(*b->enclosedTextArea());
        }
        return out.join(QStringLiteral("; ")).toStdString();
    }

    // Whether a label shows its text on one line.
    static bool oneLine(const TWMapBranch &branch)
    {
        const TWTextArea &text = *branch.enclosedTextArea();
        return text.bounds().height() <= text.requiredSizeForWidth(1e6f).height + 0.01f;
    }

    std::unique_ptr<TWFindController> finder;
};

TEST_P(NumbersAndLabelsRoad, NumbersAndLabelsKeepTheirLookThroughTypingReopeningAndReplacing)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMapBranch &root = *currentMap(document)->root();
    grow(document, root, {"A", "Fruit pear list"});
    grow(document, *root.children().first(), {"Aone"});
    ASSERT_TRUE(choose(document, {"Map", "Layout", "Show Outline Numbers"}));
    EXPECT_EQ(shown(document), "1 A; 1.1 Aone; 2 Fruit pear list");

    // Typed longer with numbers shown, the label grows on one line.
    TWMapBranch &fruit = *root.children().back();
    doubleClick(document, windowPoint(document, *fruit.enclosedTextArea()));
    key(document, Qt::Key_End);
    type(document, " for the week");
    key(document, Qt::Key_Escape);
    EXPECT_EQ(shown(document), "1 A; 1.1 Aone; 2 Fruit pear list for the week");
    EXPECT_TRUE(oneLine(fruit)) << "typed";
    grab(document, "typed");

    const QString path = dir.filePath(QStringLiteral("numbers.tweb"));
    ASSERT_EQ(document->writeToFile(path), TWFileIO::SaveSucceeded);
    const std::string before = shown(document);
    document->clearChangeCount();
    document->close();
    settle();
    document = openDocument(path);
    ASSERT_TRUE(document);
    EXPECT_EQ(shown(document), before) << "reopened";
    grab(document, "reopened");

    // Replace All: the label takes its new text on one line.
    alerts.queueAlertResponse(0);
    ASSERT_TRUE(choose(document, {"Edit", "Find", "Find..."}));
    TWFindPanel *panel = finder->findPanel();
    ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
    QTest::keyClicks(panel->findField(), QStringLiteral("pear"));
    QTest::keyClicks(panel->replaceField(), QStringLiteral("plum and cherry"));
    panel->button(QStringLiteral("replaceAll"))->click();
    wait(150);
    EXPECT_EQ(shown(document), "1 A; 1.1 Aone; 2 Fruit plum and cherry list for the week");
    EXPECT_TRUE(oneLine(*currentMap(document)->root()->children().back())) << "replaced";
    show(document, QSize(1000, 700));
    grab(document, "replaced");

    // Walking the hits of a word, each opened in the label editor, edits nothing.
    ASSERT_TRUE(document->writeToFile(path) == TWFileIO::SaveSucceeded);
    // As a revert leaves it: no history, and the state of the file.
    document->undoManager()->removeAllActions();
    document->clearChangeCount();
    panel->findField()->clear();
    QTest::keyClicks(panel->findField(), QStringLiteral("e"));
    QTest::keyClick(panel->findField(), Qt::Key_Return);
    for (int i = 0; i < 3; ++i) {
        show(document, QSize(1000, 700));
        ASSERT_TRUE(choose(document, {"Edit", "Find", "Find Next"}));
        wait(150);
    }
    EXPECT_TRUE(document->graphicView()->editingTextArea());
    grab(document, "found");
    key(document, Qt::Key_Escape);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->undoManager()->canUndo()) << document->undoManager()->undoActionName().toStdString();
    document->clearChangeCount();
    document->close();
    settle();
}

ACCEPTANCE_EDITIONS(NumbersAndLabelsRoad);

#endif
