/*
 * Tests the process-wide alert hook and the recording implementation. Alerts::Scope installs an
 * implementation and restores the previous one when it ends, even when scopes nest.
 * RecordingAlerts answers from per-kind queues in order, then with defaults, and logs each panel
 * it is asked to run.
 */
#include "platform/Alerts.h"
#include "platform/RecordingAlerts.h"

#include <gtest/gtest.h>

TEST(Alerts, SilentByDefaultAndScopesNest)
{
    // Nothing may block a program without windows: panels are cancelled.
    Alerts &silent = Alerts::current();
    // With no Scope alive, alerts answer 0, open panels no paths and save panels no path.
    EXPECT_NE(dynamic_cast<SilentAlerts *>(&silent), nullptr);
    EXPECT_EQ(silent.runAlertPanel("Title", "Message", {"OK", "Cancel"}), 0);
    EXPECT_TRUE(silent.runOpenPanel({}).isEmpty());
    EXPECT_FALSE(silent.runSavePanel({}).has_value());

    RecordingAlerts outer, inner;
    {
        Alerts::Scope s1(&outer);
        Alerts::current().beep();
        {
            Alerts::Scope s2(&inner);
            Alerts::current().beep();
            Alerts::current().beep();
        }
        Alerts::current().beep();
    }
    // Each recorder counts only the beeps made while its scope was innermost: outer gets the one
    // before the inner scope and the one after it.
    EXPECT_EQ(outer.beepCount(), 2);
    EXPECT_EQ(inner.beepCount(), 2);
    EXPECT_EQ(&Alerts::current(), &silent);
}

TEST(RecordingAlerts, AnswersFromQueuesInOrderThenWithDefaults)
{
    RecordingAlerts r;
    r.queueAlertResponse(2);
    r.queueAlertResponse(1);
    r.queueOpenResponse({"/tmp/a.tweb"});
    r.queueSaveResponse(std::nullopt);
    r.queueSaveResponse(QString("/tmp/out.tweb"));
    EXPECT_EQ(r.runAlertPanel("T1", "M1", {"Save", "Cancel", "Don't Save"}), 2);
    EXPECT_EQ(r.runAlertPanel("T2", "M2", {"OK", "Cancel"}), 1);
    EXPECT_EQ(r.runAlertPanel("T3", "M3", {"OK"}), 0);
    EXPECT_EQ(r.runOpenPanel({}), QStringList({"/tmp/a.tweb"}));
    EXPECT_TRUE(r.runOpenPanel({}).isEmpty());
    EXPECT_FALSE(r.runSavePanel({}).has_value()); // a queued cancel
    EXPECT_EQ(r.runSavePanel({}), std::optional<QString>("/tmp/out.tweb"));
    EXPECT_FALSE(r.runSavePanel({}).has_value());
    // Open and save panels are logged whether or not a queued answer existed: two opens and three
    // saves.
    EXPECT_EQ(r.openPanels().size() + r.savePanels().size(), 5);
}

TEST(RecordingAlerts, AQueuedEscapeGivesTheSafeAnswerTheCallerNamed)
{
    RecordingAlerts r;
    r.queueAlertResponse(RecordingAlerts::Escape);
    r.queueAlertResponse(RecordingAlerts::Escape);
    // Escape answers with the safe index the caller passes, and the log keeps it as safeAnswer.
    EXPECT_EQ(r.runAlertPanel("T1", "M1", {"Cancel", "Open"}, 0), 0);
    EXPECT_EQ(r.runAlertPanel("T2", "M2", {"Save", "Cancel", "Don't Save"}, 1), 1);
    EXPECT_EQ(r.alerts().last().safeAnswer, 1);
}
