#pragma once

#include <QByteArray>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

// Files larger than `bytes` cannot be written while it lives (the limit binds
// even the super-user): writing fails part-way, as on a full disk, and the
// system says so only when the last bytes reach it.
struct FileSizeLimit
{
    explicit FileSizeLimit(rlim_t bytes) : handler(std::signal(SIGXFSZ, SIG_IGN))
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        const rlimit limit{bytes, saved.rlim_max};
        active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    void (*handler)(int);
    rlimit saved{};
    bool active = false;
};

// Set in the process `expectTestInAChildPasses` starts: tests that lower the
// limit for good run only there.
inline bool isFileSizeChild()
{
    return qEnvironmentVariableIsSet("THINKWEB_FILE_SIZE_CHILD");
}

// Runs the one test `filter` names in a new process of this test program (not
// a fork: the program's worker threads would not follow) and expects it to
// run to its end and pass, not to be ended by SIGXFSZ.
inline void expectTestInAChildPasses(const QString &filter)
{
    QProcess child;
    child.setProgram(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    child.setArguments({QStringLiteral("--gtest_filter=") + filter});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("THINKWEB_FILE_SIZE_CHILD"), QStringLiteral("1"));
    // The one test runs whichever shard the caller is.
    for (const char *name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_OUTPUT"})
        environment.remove(QString::fromLatin1(name));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start();
    // Minutes of hostile pictures on a loaded machine; a hang still fails
    // here, before the run's own limit.
    const bool ended = child.waitForFinished(900000);
    if (!ended)
        child.kill();
    ASSERT_TRUE(ended) << child.readAll().toStdString();
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
