// thinkweb-page-render KIND PATH [WIDTH HEIGHT]
// Renders the first page of an EPS (KIND eps) or PDF (KIND pdf) file at
// WIDTH x HEIGHT pixels and writes three 32-bit integers (width, height,
// bytes per row; 0 rows when nothing rendered) and then the rows to standard
// output: RGB32 on white paper for EPS, premultiplied ARGB32 on a transparent
// page for PDF. Without a size it only reads the first page and writes its
// size in points, rounded up, and no rows. It runs as a process of its own:
// a page description can loop forever, take more memory than the program
// has or crash its interpreter, and the program that asks holds threads a
// forked copy could deadlock on.
//
// The caller starts it in an empty folder of its own, named as the temporary
// folder and home in an otherwise empty environment: the PostScript
// interpreter's safe mode allows files in the temporary folder only, so a
// picture can reach nothing but that folder. Here the process caps its own
// memory and time and the size of each file, and gives up the right to make
// files at all: the kernel ends it at the first file it tries to create, so
// however busy the machine, its folder never holds more than the picture
// handed to it. The caller still watches how much the folder holds.
#include <libspectre/spectre.h>
#include <poppler-qt6.h>

#include <QFile>
#include <QImage>
#include <fontconfig/fontconfig.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Room the interpreter may take beyond what the loaded program already maps:
// the largest page (4096 x 4096 pixels, 64 MB) several times over.
constexpr rlim_t memoryAllowance = 512ULL * 1024 * 1024;
// Processor seconds, a stop for when the caller's clock cannot stop it.
constexpr rlim_t processorSeconds = 30;
// The largest file the interpreter's own temporary files may grow to: no
// more than the caller lets its whole folder hold.
constexpr rlim_t fileBytes = 64ULL * 1024 * 1024;

rlim_t mappedBytes()
{
    unsigned long long pages = 0;
    if (FILE *statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        fclose(statm);
    }
    return rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
}

// Lowers a limit; one already lower is kept.
bool limit(int resource, rlim_t value)
{
    rlimit r{};
    if (getrlimit(resource, &r) != 0)
        return false;
    if (r.rlim_max != RLIM_INFINITY)
        value = std::min(value, r.rlim_max);
    r.rlim_cur = r.rlim_max = value;
    return setrlimit(resource, &r) == 0;
}

#if defined(__x86_64__)
constexpr uint32_t auditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t auditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t auditArch = 0;
#endif

// The calls that make a file, a folder or a name; open with O_CREAT or
// O_TMPFILE. Each ends the process (SIGSYS): PostScript that writes files is
// left out, as one that writes too many always was. Opening what exists, to
// read or write it, is left alone.
bool forbidNewFiles()
{
    if (auditArch == 0)
        return false;
    // O_TMPFILE holds O_DIRECTORY: only its own bit is looked at.
    constexpr uint32_t creating = O_CREAT | (O_TMPFILE & ~O_DIRECTORY);
    constexpr uint32_t archOffset = offsetof(seccomp_data, arch);
    constexpr uint32_t nrOffset = offsetof(seccomp_data, nr);
    const auto argLow = [](int index) {
        return uint32_t(offsetof(seccomp_data, args) + index * sizeof(uint64_t));
    };
    const sock_filter kill = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
    const sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, archOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, auditArch, 1, 0),
        kill,
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nrOffset),
    };
#if defined(__x86_64__)
    // The x32 calls, numbered above this, are not for this program.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    program.push_back(kill);
#endif
    const auto opensWithFlagsAt = [&](long nr, int index) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 4));
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argLow(index)));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, creating, 0, 1));
        program.push_back(kill);
        program.push_back(allow);
    };
#ifdef __NR_open
    opensWithFlagsAt(__NR_open, 1);
#endif
    opensWithFlagsAt(__NR_openat, 2);
    const long refused[] = {
#ifdef __NR_creat
        __NR_creat,
#endif
#ifdef __NR_mkdir
        __NR_mkdir,
#endif
#ifdef __NR_link
        __NR_link,
#endif
#ifdef __NR_symlink
        __NR_symlink,
#endif
#ifdef __NR_rename
        __NR_rename,
#endif
#ifdef __NR_mknod
        __NR_mknod,
#endif
        __NR_mkdirat, __NR_linkat,  __NR_symlinkat,      __NR_renameat,          __NR_renameat2,
        __NR_mknodat, __NR_openat2, __NR_io_uring_setup, __NR_open_by_handle_at,
    };
    for (const long nr : refused) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(nr), 0, 1));
        program.push_back(kill);
    }
    program.push_back(allow);
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

bool confine()
{
    // Nothing the caller had open but the three standard streams.
    if (close_range(3, ~0U, 0) != 0)
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
    // Gone with the thread that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // At the program's own priority, inherited: the window or an export is
    // waiting for this page, and a busy machine must not put it last. The
    // folder cannot fill behind the watching thread's back: making a file
    // ends the process.
    return limit(RLIMIT_AS, mappedBytes() + memoryAllowance) &&
           limit(RLIMIT_CPU, processorSeconds) && limit(RLIMIT_FSIZE, fileBytes) &&
           limit(RLIMIT_CORE, 0) && forbidNewFiles();
}

bool writeFully(const unsigned char *bytes, long size)
{
    long done = 0;
    while (done < size) {
        const ssize_t n = write(STDOUT_FILENO, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool writeHeader(int32_t width, int32_t height, int32_t stride)
{
    const int32_t header[3] = {width, height, stride};
    return writeFully(reinterpret_cast<const unsigned char *>(header), sizeof header);
}

// The page as the EPS interpreter draws it, on white.
bool renderEPS(const char *path, const int wanted[2])
{
    bool ok = false;
    SpectreDocument *document = spectre_document_new();
    spectre_document_load(document, path);
    if (spectre_document_status(document) == SPECTRE_STATUS_SUCCESS &&
        spectre_document_get_n_pages(document) > 0) {
        SpectrePage *page = spectre_document_get_page(document, 0);
        int width = 0, height = 0;
        if (page)
            spectre_page_get_size(page, &width, &height);
        if (page && width > 0 && height > 0) {
            SpectreRenderContext *rc = spectre_render_context_new();
            const double sx = double(wanted[0]) / width, sy = double(wanted[1]) / height;
            spectre_render_context_set_scale(rc, sx, sy);
            spectre_render_context_set_antialias_bits(rc, 4, 2);
            // The interpreter's own fonts: the same everywhere.
            spectre_render_context_set_use_platform_fonts(rc, 0);
            unsigned char *bytes = nullptr;
            int rowLength = 0;
            spectre_page_render(page, rc, &bytes, &rowLength);
            if (spectre_page_status(page) == SPECTRE_STATUS_SUCCESS && bytes && rowLength > 0) {
                // The interpreter's own rounding of the page to pixels.
                const int columns = std::min(int(width * sx + 0.5), rowLength / 4);
                const int rows = int(height * sy + 0.5);
                // Rows go out packed, as the reader lays out its image.
                ok = writeHeader(columns, rows, columns * 4);
                for (int row = 0; ok && row < rows; ++row)
                    ok = writeFully(bytes + long(row) * rowLength, long(columns) * 4);
            }
            free(bytes);
            spectre_render_context_free(rc);
        }
        if (page)
            spectre_page_free(page);
    }
    spectre_document_free(document);
    return ok;
}

// The first page of a PDF, transparent where nothing is drawn; without
// `wanted`, only its size.
bool renderPDF(const char *path, const int *wanted)
{
    // A damaged file can make millions of complaints; the caller says what failed.
    Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
    const std::unique_ptr<Poppler::Document> document =
        Poppler::Document::load(QFile::decodeName(path));
    if (!document || document->isLocked() || document->numPages() < 1)
        return false;
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    if (!page)
        return false;
    const QSizeF size = page->pageSizeF();
    if (!(size.width() > 0) || !(size.height() > 0) || size.width() > 1e6 || size.height() > 1e6)
        return false;
    if (!wanted)
        return writeHeader(int32_t(std::ceil(size.width())), int32_t(std::ceil(size.height())), 0);
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    document->setRenderHint(Poppler::Document::IgnorePaperColor, true);
    const QImage image =
        page->renderToImage(72.0 * wanted[0] / size.width(), 72.0 * wanted[1] / size.height(), 0,
                            0, wanted[0], wanted[1])
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return false;
    const int columns = image.width();
    bool ok = writeHeader(columns, image.height(), columns * 4);
    for (int row = 0; ok && row < image.height(); ++row)
        ok = writeFully(image.constScanLine(row), long(columns) * 4);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 5)
        return 2;
    const bool pdf = strcmp(argv[1], "pdf") == 0;
    if (!pdf && strcmp(argv[1], "eps") != 0)
        return 2;
    // Killed with the program that started it, should that be killed before
    // it can end this itself; gone at once if it already was.
    if (const char *parent = getenv("THINKWEB_RENDER_PARENT")) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != pid_t(atoll(parent)))
            return 3;
    }
    const bool sized = argc == 5;
    const int wanted[2] = {sized ? atoi(argv[3]) : 0, sized ? atoi(argv[4]) : 0};
    if ((sized && (wanted[0] < 1 || wanted[1] < 1)) || (!sized && !pdf))
        return 2;
    // The fonts a PDF may name but not hold are found through the system's
    // font list: read (and, when stale, cached in this folder) before files
    // can no longer be made.
    if (pdf)
        FcInit();
    if (!confine()) {
        writeHeader(0, 0, 0);
        return 3;
    }
    const bool ok = pdf ? renderPDF(argv[2], sized ? wanted : nullptr) : renderEPS(argv[2], wanted);
    if (!ok)
        writeHeader(0, 0, 0);
    return ok ? 0 : 1;
}
