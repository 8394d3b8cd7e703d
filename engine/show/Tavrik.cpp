#include "show/Tavrik.h"

#include "base/EngineLog.h"
#include "show/FrameToAvi.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace rendorix {

void TavrikRecord::postLogLine(std::string line) {
    std::lock_guard lock(m_logMutex);
    m_logLine = std::move(line);
}

std::string TavrikRecord::takeLogLine() {
    std::lock_guard lock(m_logMutex);
    return std::exchange(m_logLine, {});
}

TavrikRecord& TavrikRecordOf() {
    static TavrikRecord record;
    return record;
}

namespace {

// Xlib's default handlers end the process; a vanished window or server must only end the capture.
std::atomic<int> g_lastXError{0};
int onXError(Display*, XErrorEvent* event) {
    g_lastXError = event->error_code;
    return 0;
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XImageDestroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using XImagePtr = std::unique_ptr<XImage, XImageDestroyer>;

// One X resource id with the call that frees it, on the connection that made it.
template <class Free> class XResource {
public:
    XResource() = default;
    XResource(Display* d, unsigned long id, Free free) : m_display(d), m_id(id), m_free(free) {}
    ~XResource() { reset(); }
    XResource(const XResource&) = delete;
    XResource& operator=(const XResource&) = delete;
    XResource& operator=(XResource&& o) noexcept {
        if (this != &o) {
            reset();
            m_display = std::exchange(o.m_display, nullptr);
            m_id = std::exchange(o.m_id, 0);
            m_free = o.m_free;
        }
        return *this;
    }
    void reset() {
        if (m_display && m_id)
            m_free(m_display, m_id);
        m_id = 0;
    }
    // The display is gone: nothing to free on it, and no call may be made to it.
    void forget() { m_id = 0; }
    unsigned long get() const { return m_id; }
    explicit operator bool() const { return m_id != 0; }

private:
    Display* m_display = nullptr;
    unsigned long m_id = 0;
    Free m_free{};
};
using FreeFn = void (*)(Display*, unsigned long);
using PixmapRes = XResource<FreeFn>;
using DamageRes = XResource<FreeFn>;

// A MIT-SHM image: the segment, its mapping and the server's attachment, released in reverse.
class SharedImage {
public:
    ~SharedImage() { reset(); }
    bool create(Display* d, Visual* visual, int depth, int width, int height) {
        reset();
        m_display = d;
        m_image.reset(XShmCreateImage(d, visual, unsigned(depth), ZPixmap, nullptr, &m_info, unsigned(width),
                                      unsigned(height)));
        if (!m_image)
            return false;
        m_info.shmid =
            shmget(IPC_PRIVATE, size_t(m_image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        if (m_info.shmid < 0)
            return fail();
        void* at = shmat(m_info.shmid, nullptr, 0);
        // Marked for removal at once: the segment goes when the last user detaches, also after a crash.
        shmctl(m_info.shmid, IPC_RMID, nullptr);
        if (at == reinterpret_cast<void*>(-1))
            return fail();
        m_info.shmaddr = m_image->data = static_cast<char*>(at);
        m_info.readOnly = False;
        g_lastXError = 0;
        if (!XShmAttach(d, &m_info))
            return fail();
        XSync(d, False);
        if (g_lastXError != 0)
            return fail();
        m_attached = true;
        return true;
    }
    XImage* image() const { return m_image.get(); }
    // With `displayAlive` false the server is gone and the connection may never be used again:
    // only this process's side is released.
    void reset(bool displayAlive = true) {
        if (m_attached && displayAlive)
            XShmDetach(m_display, &m_info);
        m_attached = false;
        if (m_info.shmaddr)
            shmdt(m_info.shmaddr);
        m_info.shmaddr = nullptr;
        if (m_image)
            m_image->data = nullptr; // not malloc'ed: XDestroyImage must not free it
        m_image.reset();
        m_info = {};
        m_info.shmid = -1;
    }

private:
    bool fail() {
        reset();
        return false;
    }
    Display* m_display = nullptr;
    XShmSegmentInfo m_info{0, -1, nullptr, False};
    XImagePtr m_image;
    bool m_attached = false;
};

class Hook {
public:
    ~Hook() { detach(); }

    bool attach(const std::string& name, const unsigned char (&cookie)[16]) {
        detach();
        std::lock_guard lock(m_mutex);
        static const bool handlersSet = [] {
            XSetErrorHandler(onXError);
            // Xlib's own handler for a lost connection ends the whole process (exit from this
            // hook's thread, whose owner then joins itself); a lost display ends the capture
            // instead, through the exit handler each connection gets below.
            XSetIOErrorHandler([](Display*) { return 0; });
            return true;
        }();
        (void)handlersSet;
        char authName[] = "MIT-MAGIC-COOKIE-1";
        XSetAuthorization(authName, int(sizeof authName - 1),
                          reinterpret_cast<char*>(const_cast<unsigned char*>(cookie)), 16);
        m_display.reset(XOpenDisplay(name.c_str()));
        XSetAuthorization(nullptr, 0, nullptr, 0);
        if (!m_display) {
            RX_LOG("Tavrik: cannot open the show display %s.", name.c_str());
            return false;
        }
        Display* d = m_display.get();
        m_dead = false;
        XSetIOErrorExitHandler(
            d, [](Display*, void* self) { static_cast<Hook*>(self)->m_dead = true; }, this);
        int major = 0, minor = 0, event = 0, error = 0;
        if (!XCompositeQueryExtension(d, &event, &error) || !XCompositeQueryVersion(d, &major, &minor) ||
            (major == 0 && minor < 2) || !XDamageQueryExtension(d, &m_damageEvent, &error)) {
            RX_LOG("Tavrik: the show display lacks Composite 0.2 or Damage.");
            m_display.reset();
            return false;
        }
        int shmMajor = 0, shmMinor = 0;
        Bool pixmaps = False;
        m_shmAvailable = XShmQueryVersion(d, &shmMajor, &shmMinor, &pixmaps);
        // Automatic redirection: the server still paints the screen, but every top-level window
        // also keeps its own pixmap, whatever lies above it.
        XCompositeRedirectSubwindows(d, DefaultRootWindow(d), CompositeRedirectAutomatic);
        XSync(d, False);
        m_quit = false;
        m_thread = std::thread([this] { run(); });
        RX_LOG("Tavrik: capturing display %s (Composite %d.%d, Damage, MIT-SHM %s).", name.c_str(), major,
               minor, m_shmAvailable ? "yes" : "no");
        return true;
    }

    void detach() {
        m_quit = true;
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        releaseCapture();
        // A lost connection cannot be closed without its lock; its memory is left behind.
        if (m_dead)
            (void)m_display.release();
        m_display.reset();
    }

    unsigned long findShowWindow() {
        std::lock_guard lock(m_mutex);
        return findShowWindowLocked();
    }

    bool start() {
        std::lock_guard lock(m_mutex);
        releaseCapture();
        if (!m_display || m_dead) {
            RX_LOG("Tavrik: no show display to capture.");
            return false;
        }
        auto& r = TavrikRecordOf();
        if (r.nWidthSlide <= 0 || r.nHeightSlide <= 0)
            return false;
        {
            std::lock_guard frames(frameMutex());
            r.picture.assign(size_t(r.nWidthSlide) * size_t(r.nHeightSlide), 0xFF000000u);
        }
        Window window = r.window.load();
        if (!window)
            window = findShowWindowLocked();
        if (!window) {
            RX_LOG("Tavrik: no show window on the display.");
            return false;
        }
        m_window = window;
        Display* d = m_display.get();
        g_lastXError = 0;
        XSelectInput(d, window, StructureNotifyMask);
        m_damage = DamageRes(d, XDamageCreate(d, window, XDamageReportNonEmpty),
                             [](Display* dd, unsigned long id) { XDamageDestroy(dd, id); });
        if (!namePixmap())
            return false;
        m_capturing = true;
        m_startStats = m_stats;
        RX_LOG("Tavrik: capturing window 0x%lx, %dx%d.", window, m_width, m_height);
        copyPicture();
        r.changedForProducer = 1;
        r.changedForCapture = 1;
        return true;
    }

    void stop() {
        std::lock_guard lock(m_mutex);
        // A capture whose pictures stop changing is told apart here: no damage reported, or
        // damage reported and the copies unchanged.
        if (m_capturing)
            RX_LOG("Tavrik: window 0x%lx gave %lld damage events and %lld copies; %lld changes came without "
                   "one.",
                   m_window, (long long)(m_stats.damageEvents - m_startStats.damageEvents),
                   (long long)(m_stats.copies - m_startStats.copies),
                   (long long)(m_stats.missedChanges - m_startStats.missedChanges));
        releaseCapture();
    }

    // Damage is what tells a change; this reads the window once more to catch one it did not
    // report. True when the window had changed; the new picture is then taken.
    bool recheck() {
        std::lock_guard lock(m_mutex);
        if (!m_capturing || m_dead)
            return false;
        // Damage already on its way is the capture loop's to handle.
        XSync(m_display.get(), False);
        if (XEventsQueued(m_display.get(), QueuedAlready) > 0 || !copyPicture())
            return false;
        if (m_stats.missedChanges++ == m_startStats.missedChanges)
            RX_LOG("Tavrik: window 0x%lx changed without a damage event.", m_window);
        TavrikRecordOf().changedForProducer = 1;
        return true;
    }

    TavrikStats stats() {
        std::lock_guard lock(m_mutex);
        return m_stats;
    }

private:
    Window findShowWindowLocked() {
        if (!m_display || m_dead)
            return 0;
        Display* d = m_display.get();
        Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, root, &root, &parent, &children, &count))
            return 0;
        std::unique_ptr<Window, int (*)(void*)> owned(children, XFree);
        // The show runs inside the document window (the office's own full-screen show window
        // stays unpainted without a desktop); a full-screen show window is taken when present.
        Window presenting = 0, document = 0;
        for (unsigned i = count; i-- > 0 && !presenting;) { // topmost first
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            char* name = nullptr;
            if (XFetchName(d, children[i], &name) && name) {
                if (std::strncmp(name, "Presenting: ", 12) == 0)
                    presenting = children[i];
                XFree(name);
            }
            XClassHint hint{};
            if (!document && XGetClassHint(d, children[i], &hint)) {
                if (hint.res_class && std::strcmp(hint.res_class, "libreoffice-impress") == 0)
                    document = children[i];
                if (hint.res_name)
                    XFree(hint.res_name);
                if (hint.res_class)
                    XFree(hint.res_class);
            }
        }
        return presenting ? presenting : document;
    }

    bool namePixmap() {
        Display* d = m_display.get();
        m_image.reset();
        m_useShm = false;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, m_window, &attributes) || attributes.map_state != IsViewable) {
            RX_LOG("Tavrik: the show window is not mapped.");
            return false;
        }
        g_lastXError = 0;
        m_pixmap = PixmapRes(d, XCompositeNameWindowPixmap(d, m_window),
                             [](Display* dd, unsigned long id) { XFreePixmap(dd, id); });
        XSync(d, False);
        if (g_lastXError != 0 || !m_pixmap) {
            RX_LOG("Tavrik: cannot name the show window's pixmap (X error %d).", g_lastXError.load());
            return false;
        }
        m_width = attributes.width;
        m_height = attributes.height;
        m_depth = attributes.depth;
        if (m_shmAvailable)
            m_useShm = m_image.create(d, attributes.visual, m_depth, m_width, m_height);
        m_stats.sharedMemory = m_useShm;
        return true;
    }

    void releaseCapture() {
        m_capturing = false;
        // After a lost connection Xlib may still hold the display's lock for the thread that
        // met the loss: any further call on it would wait for ever.
        const bool alive = m_display && !m_dead;
        m_image.reset(alive);
        if (alive) {
            m_damage.reset();
            m_pixmap.reset();
            XSync(m_display.get(), False);
        } else {
            m_damage.forget();
            m_pixmap.forget();
        }
        m_window = 0;
    }

    // Under m_mutex. The picture itself changes under the frame mutex, so the producer never
    // reads half a copy. True when the copy differs from the picture it replaced.
    bool copyPicture() {
        Display* d = m_display.get();
        const auto started = std::chrono::steady_clock::now();
        XImagePtr plain;
        XImage* image = nullptr;
        g_lastXError = 0;
        if (m_useShm) {
            if (XShmGetImage(d, m_pixmap.get(), m_image.image(), 0, 0, AllPlanes))
                image = m_image.image();
        } else {
            plain.reset(XGetImage(d, m_pixmap.get(), 0, 0, unsigned(m_width), unsigned(m_height), AllPlanes,
                                  ZPixmap));
            image = plain.get();
        }
        if (!image || image->bits_per_pixel != 32) {
            RX_LOG("Tavrik: reading the show window failed (X error %d).", g_lastXError.load());
            return false;
        }
        auto& r = TavrikRecordOf();
        const int w = std::min(m_width, r.nWidthSlide), h = std::min(m_height, r.nHeightSlide);
        uint32_t differs = 0;
        {
            std::lock_guard frames(frameMutex());
            for (int y = 0; y < h; ++y) {
                const auto* src = reinterpret_cast<const uint32_t*>(
                    image->data + size_t(y) * size_t(image->bytes_per_line));
                uint32_t* dst = r.picture.data() + size_t(y) * size_t(r.nWidthSlide);
                for (int x = 0; x < w; ++x) {
                    const uint32_t pixel = src[x] | 0xFF000000u;
                    differs |= dst[x] ^ pixel;
                    dst[x] = pixel;
                }
            }
        }
        ++m_stats.copies;
        m_stats.copyMicros +=
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                .count();
        return differs != 0;
    }

    void run() {
        while (!m_quit) {
            int fd = -1;
            {
                std::lock_guard lock(m_mutex);
                if (!m_display || m_dead)
                    break;
                fd = ConnectionNumber(m_display.get());
            }
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20);
            std::lock_guard lock(m_mutex);
            if (m_dead)
                break;
            Display* d = m_display.get();
            bool damaged = false, reshaped = false;
            while (!m_dead && XPending(d)) {
                XEvent event;
                XNextEvent(d, &event);
                if (event.type == m_damageEvent + XDamageNotify) {
                    damaged = true;
                    ++m_stats.damageEvents;
                } else if (event.type == ConfigureNotify || event.type == MapNotify) {
                    reshaped = event.xany.window == m_window;
                } else if (event.type == UnmapNotify || event.type == DestroyNotify) {
                    if (event.xany.window == m_window && m_capturing) {
                        RX_LOG("Tavrik: the show window went away.");
                        TavrikRecordOf().postLogLine("Tavrik: the show window went away.");
                        m_capturing = false;
                    }
                }
            }
            if (m_dead) {
                RX_LOG("Tavrik: the show display closed the connection.");
                m_capturing = false;
                break;
            }
            if (!m_capturing || (!damaged && !reshaped))
                continue;
            if (reshaped && !namePixmap()) {
                m_capturing = false;
                continue;
            }
            XDamageSubtract(d, m_damage.get(), None, None);
            copyPicture();
            auto& r = TavrikRecordOf();
            r.changedForProducer = 1;
            r.changedForCapture = 1;
        }
    }

    std::mutex m_mutex;
    DisplayPtr m_display;
    std::atomic<bool> m_dead{false};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
    int m_damageEvent = 0;
    bool m_shmAvailable = false;
    bool m_useShm = false;
    bool m_capturing = false;
    Window m_window = 0;
    int m_width = 0, m_height = 0, m_depth = 0;
    // Declared in release order: the image and damage go before the pixmap, all before the display.
    PixmapRes m_pixmap;
    DamageRes m_damage;
    SharedImage m_image;
    TavrikStats m_stats;
    TavrikStats m_startStats; // at the start of the current capture
};

Hook& hook() {
    static Hook instance;
    return instance;
}

} // namespace

bool TavrikStart() {
    return hook().start();
}
void TavrikStop() {
    hook().stop();
}
bool TavrikAttach(const std::string& displayName, const unsigned char (&cookie)[16]) {
    return hook().attach(displayName, cookie);
}
void TavrikDetach() {
    hook().detach();
}
unsigned long TavrikFindShowWindow() {
    return hook().findShowWindow();
}
bool TavrikRecheck() {
    return hook().recheck();
}
TavrikStats TavrikStatistics() {
    return hook().stats();
}

} // namespace rendorix
