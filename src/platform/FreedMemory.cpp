#include "platform/FreedMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define THINKWEB_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define THINKWEB_ASAN 1
#endif

#ifdef THINKWEB_ASAN
// The sanitizer's allocator counts for itself: glibc's arenas hold nothing.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace FreedMemory {

namespace {

std::atomic<int> g_given{0};
// Resident bytes when memory was last given back (or first asked about).
std::atomic<std::size_t> g_residentAfterGiving{0};
// The application a request waits on: one that went with its queue is no
// longer waited for.
QPointer<QCoreApplication> g_pendingOn;

std::size_t residentBytes()
{
    // One small read of the kernel's count: this runs after every command.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return 0;
    const QList<QByteArray> fields = statm.read(128).split(' ');
    if (fields.size() < 2)
        return 0;
    return std::size_t(fields.at(1).toULongLong()) * std::size_t(sysconf(_SC_PAGESIZE));
}

} // namespace

std::size_t bytesInUse()
{
#ifdef THINKWEB_ASAN
    return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // Small chunks in the arenas, large ones mapped on their own.
    return info.uordblks + info.hblkhd;
#else
    return 0;
#endif
}

void giveBack()
{
#if defined(__GLIBC__) && !defined(THINKWEB_ASAN)
    malloc_trim(0);
#endif
    ++g_given;
    g_residentAfterGiving = residentBytes();
}

void giveBackWhenIdle()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application) {
        giveBack();
        return;
    }
    if (g_pendingOn == application)
        return;
    g_pendingOn = application;
    QTimer::singleShot(0, application, [] {
        g_pendingOn.clear();
        giveBack();
    });
}

void giveBackWhenIdleIfGrown(std::size_t growth)
{
    const std::size_t resident = residentBytes();
    std::size_t last = g_residentAfterGiving;
    if (last == 0) {
        g_residentAfterGiving = resident;
        return;
    }
    // Shrunk of itself (a freed mapping): the new size is where growth counts from.
    if (resident < last) {
        g_residentAfterGiving = resident;
        return;
    }
    if (resident - last > growth)
        giveBackWhenIdle();
}

int timesGivenBack()
{
    return g_given;
}

} // namespace FreedMemory
