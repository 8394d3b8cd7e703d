/*
 * Runs an office program on a private display and talks to it over a UNO pipe, to learn how many
 * slides a presentation has and how large they are. A check makes sure of the connection, loads
 * the file hidden, reads its first page and closes it again. One Impl holds the display, the
 * bridge references and the open document, so calls share a running office until it dies or the
 * slide size changes. Loading, closing and creating the desktop run under a watchdog that ends an
 * office that hangs; a crash is retried once, a timeout is not.
 */
#include "PptConsole.h"

#include "Engine.h"
#include "EngineLog.h"
#include "Hints.h"
#include "PptAnalysis.h"
#include "PptObjects.h"
#include "ShowDisplay.h"
#include "Stages.h"
#include "WorkFiles.h"

#include <com/sun/star/animations/XAnimationNode.hpp>
#include <com/sun/star/animations/XAnimationNodeSupplier.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/drawing/GraphicExportFilter.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapeDescriptor.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/presentation/ClickAction.hpp>
#include <com/sun/star/presentation/EffectNodeType.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace com::sun::star;
using com::sun::star::uno::Any;
using rtl::OUString;
using com::sun::star::uno::Reference;
using com::sun::star::uno::Sequence;
using com::sun::star::uno::UNO_QUERY;
using com::sun::star::uno::UNO_QUERY_THROW;

namespace rendorix {

namespace {

constexpr const char* kUnoIni = "file:///usr/lib/libreoffice/program/unorc";
// This one bounds the polling for the pipe in connect(); the two below are watchdog limits, for
// loading a file and for the other timed calls.
constexpr int kConnectSeconds = 45;
constexpr int kLoadSeconds = 90;
constexpr int kCallSeconds = 30;

std::string u8(const OUString& s) {
    return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s.getStr()), size_t(s.getLength())));
}
[[maybe_unused]] std::u16string u16(const OUString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.getStr()), size_t(s.getLength()));
}
[[maybe_unused]] OUString ou(std::u16string_view s) { return OUString(reinterpret_cast<const sal_Unicode*>(s.data()), sal_Int32(s.size())); }
OUString ou(const std::string& s) { return OUString::fromUtf8(s.c_str()); }

// The compiler deduces N from the array, so the count always matches the list. The sequence copies
// the items, so a local array may go out of scope afterwards.
template <class T, size_t N> Sequence<T> seq(const T (&items)[N]) { return Sequence<T>(items, sal_Int32(N)); }

beans::PropertyValue prop(const char* name, const Any& value) {
    beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// The fallback comes back for a null set, an unknown property, an exception, and also a value of
// another type, because >>= then leaves its target unchanged. A caller cannot tell these from a
// real value: a page without a readable width counts as 0 wide.
template <class T> T get(const Reference<beans::XPropertySet>& props, const char* name, T fallback = T()) {
    if (!props.is()) return fallback;
    try {
        auto info = props->getPropertySetInfo();
        if (info.is() && !info->hasPropertyByName(OUString::createFromAscii(name))) return fallback;
        T value = fallback;
        props->getPropertyValue(OUString::createFromAscii(name)) >>= value;
        return value;
    } catch (const uno::Exception&) {
        return fallback;
    }
}

[[maybe_unused]] bool has(const Reference<beans::XPropertySet>& props, const char* name) {
    try {
        auto info = props.is() ? props->getPropertySetInfo() : nullptr;
        return info.is() && info->hasPropertyByName(OUString::createFromAscii(name));
    } catch (const uno::Exception&) {
        return false;
    }
}

// Nobody can answer a dialog on the private display: every question is answered with cancel.
class CancelEveryQuestion : public cppu::WeakImplHelper1<task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<task::XInteractionRequest>& request) override {
        RX_LOG("The office asked a question (%s); answered with cancel.",
               u8(request->getRequest().getValueTypeName()).c_str());
        const auto continuations = request->getContinuations();
        // Abort is looked for among all the continuations before disapprove is considered,
        // whatever order the office lists them in. If neither is offered, the method returns
        // without selecting anything.
        for (const auto& c : continuations) {
            Reference<task::XInteractionAbort> abort(c, UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
        for (const auto& c : continuations) {
            Reference<task::XInteractionDisapprove> no(c, UNO_QUERY);
            if (no.is()) {
                no->select();
                return;
            }
        }
    }
};

// Ends soffice when a call does not come back in time; the hung call then fails with a
// disposed bridge instead of blocking the engine for ever.
class CallWatchdog {
public:
    explicit CallWatchdog(std::function<void()> onExpiry) : m_onExpiry(std::move(onExpiry)) {
        // Started in the body, when every member is already initialised, because run() uses the
        // mutex and the flags at once.
        m_thread = std::thread([this] { run(); });
    }
    ~CallWatchdog() {
        {
            // The lock must end before join(): run() needs the mutex to wake up and see m_quit,
            // and would otherwise never finish.
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    // Watches one call at a time; arming again replaces the deadline. The text is kept as a
    // pointer, not copied, so it must outlive the call, as a string literal does. Notifying wakes
    // run() so that it waits for the new deadline.
    void arm(int seconds, const char* what) {
        std::lock_guard lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        m_what = what;
        m_armed = true;
        m_expired = false;
        m_cv.notify_all();
    }
    // Returns false when the deadline passed since the last arm(). The answer stays until the next
    // arm(), so asking twice does no harm. No notification is needed: run() wakes at the old
    // deadline, finds nothing armed and goes back to waiting.
    bool disarm() {
        std::lock_guard lock(m_mutex);
        m_armed = false;
        return !m_expired;
    }

private:
    void run() {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (!m_armed) {
                m_cv.wait(lock);
                continue;
            }
            // The wait gives up the mutex, so the call may have been disarmed, or a new one armed
            // with a later deadline, by the time it returns. Hence both the flag and the clock are
            // checked again before the office is ended.
            if (m_cv.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed &&
                std::chrono::steady_clock::now() >= m_deadline) {
                m_armed = false;
                // Set before the office is ended, so the call that fails because of it already
                // finds the expiry when it asks disarm().
                m_expired = true;
                RX_LOG("The office did not answer %s in time; ending it.", m_what);
                // Ending the office may take a while; without the lock held, the calling thread
                // can disarm in the meantime.
                lock.unlock();
                m_onExpiry();
                lock.lock();
            }
        }
    }

    std::function<void()> m_onExpiry;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::chrono::steady_clock::time_point m_deadline;
    const char* m_what = "";
    bool m_armed = false, m_expired = false, m_quit = false;
    std::thread m_thread;
};

} // namespace

// The remote context, the desktop and the document belong to the running office and are dropped
// together by forget(). The local context belongs to this process and is kept when the office is
// restarted.
struct PptConsole::Impl {
    ShowDisplay display;
    std::filesystem::path privateFolder; // when there is no working folder yet
    Reference<uno::XComponentContext> local;
    Reference<uno::XComponentContext> remote;
    Reference<frame::XDesktop2> desktop;
    Reference<lang::XComponent> document;
    // The callback runs on the watchdog's own thread, as the calling thread is stuck inside the
    // UNO call.
    CallWatchdog watchdog{[this] { display.killOffice(); }};
    std::string version;

    // Times one blocking call. When the watchdog had to end the office the call fails with a
    // timeout, which is not retried, rather than with the disposed bridge it left behind.
    template <class F> auto timed(int seconds, const char* what, F&& call) {
        watchdog.arm(seconds, what);
        auto timeout = [&] { return uno::RuntimeException("timeout: " + OUString::createFromAscii(what)); };
        try {
            // A void call needs its own branch because its result cannot be held in a variable
            // while the watchdog is disarmed.
            if constexpr (std::is_void_v<decltype(call())>) {
                call();
                if (!watchdog.disarm()) throw timeout();
            } else {
                auto result = call();
                // The call may return just after the deadline. Its result is then discarded,
                // because the office behind it is being ended.
                if (!watchdog.disarm()) throw timeout();
                return result;
            }
        } catch (const lang::DisposedException&) {
            // This separates a hang from a crash. After an expiry the exception becomes a plain
            // RuntimeException, which CheckPowerPointFile() does not retry, so a file that hangs
            // the load costs 90 seconds once, not twice. Without an expiry the office went away by
            // itself, and the original exception goes on to be retried.
            if (!watchdog.disarm()) throw timeout();
            throw;
        } catch (...) {
            // The timeouts thrown inside the try block pass through here too; disarming a second
            // time changes nothing.
            watchdog.disarm();
            throw;
        }
    }

    std::filesystem::path displayFolder();
    bool connect();
    // Only lets go of the references; it neither closes the document nor stops the office.
    void forget() {
        document.clear();
        desktop.clear();
        remote.clear();
    }
    Reference<lang::XComponent> load(const std::filesystem::path& file, bool hidden);
    void closeDocument();
    bool analyse(TPowerPoint& ppt, const Reference<lang::XComponent>& doc);
};

PptConsole& PptConsole::instance() {
    static PptConsole console;
    return console;
}

PptConsole::PptConsole() : m(std::make_unique<Impl>()) {}
PptConsole::~PptConsole() {
    // At process exit the UNO runtime may be gone before this static object: end the programs,
    // but leave the bridge objects to the process's end instead of releasing them into it.
    m->display.stop();
    // Comes after the programs have been stopped, since they worked in this folder. With the error
    // code a failed removal is ignored instead of thrown out of the destructor.
    if (!m->privateFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m->privateFolder, ec);
    }
    (void)m.release();
}

// Zero means that there is no such process; negative values from the display are folded into it.
int PptConsole::serverPid() const { return m->display.serverPid() > 0 ? m->display.serverPid() : 0; }
int PptConsole::officePid() const { return m->display.officePid() > 0 ? m->display.officePid() : 0; }

// With a working folder set, the display's files go below it and are registered with the work
// files. Otherwise a private folder is made on first need and reused. An empty path means that
// none could be made, and connect() then gives up.
std::filesystem::path PptConsole::Impl::displayFolder() {
    const auto& p = g_para();
    if (isSet(p.szTempPath)) {
        auto folder = std::filesystem::path(toUtf8(textOf(p.szTempPath))) / "halvoran-show";
        workFiles().trackFolder(folder);
        return folder;
    }
    if (privateFolder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvoran-show-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so the pattern holds the real name once
        // it succeeds.
        if (mkdtemp(pattern.data())) privateFolder = pattern;
    }
    return privateFolder;
}

bool PptConsole::Impl::connect() {
    const auto& p = g_para();
    const int width = p.nWidthSlide > 0 ? p.nWidthSlide : 720;
    const int height = p.nHeightSlide > 0 ? p.nHeightSlide : 540;
    // A running office is reused only if the display still has the wanted size. After a change of
    // slide size, the references are dropped and the display is asked for the new one.
    if (remote.is() && display.alive() && display.width() == width && display.height() == height) return true;
    forget();
    const auto folder = displayFolder();
    if (folder.empty() || !display.ensureRunning(folder, width, height)) return false;
    try {
        if (!local.is()) {
            // The office's own start-up adds these; the bridge needs every interface type it
            // may be handed, or a proxy of an unknown type crashes on its first call.
            rtl::Bootstrap::set("URE_MORE_TYPES", "<file:///usr/lib/libreoffice/program/types>*");
            rtl::Bootstrap::set("URE_MORE_SERVICES", "<file:///usr/lib/libreoffice/program/services>*");
            // Created once and kept. The two variables above must be set before this call, which
            // reads them while it builds the context.
            local = cppu::defaultBootstrap_InitialComponentContext(OUString::createFromAscii(kUnoIni));
        }
        auto resolver = bridge::UnoUrlResolver::create(local);
        const OUString url = ou("uno:pipe,name=" + display.pipeName() + ";urp;StarOffice.ComponentContext");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectSeconds);
        while (true) {
            try {
                // Only NoConnectException is retried, as it means that nobody listens on the pipe
                // yet. Any other failure, including an object of the wrong type, goes to the outer
                // handler and ends the attempt.
                remote.set(resolver->resolve(url), UNO_QUERY_THROW);
                break;
            } catch (const connection::NoConnectException&) {
                // A display that has died ends the wait at once. Otherwise the pause of 250 ms
                // allows at most about 180 tries within the 45 seconds.
                if (!display.alive() || std::chrono::steady_clock::now() > deadline) {
                    RX_LOG("Failed to connect PowerPoint [pipe %s]", display.pipeName().c_str());
                    display.stop();
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        }
        desktop = timed(kCallSeconds, "Desktop.create", [&] { return frame::Desktop::create(remote); });
        return true;
    } catch (const uno::Exception& e) {
        RX_LOG("Failed to connect PowerPoint: %s", u8(e.Message).c_str());
        // References go first, then the programs, so the next call starts from nothing instead of
        // reusing a half-made connection.
        forget();
        display.stop();
        return false;
    }
}

bool PptConsole::ConnectPowerPoint() {
    RX_LOG("\nRun PowerPoint ... ");
    return m->connect();
}

bool PptConsole::OpenPowerPoint() {
    if (!ConnectPowerPoint()) {
        RX_FAILED("ConnectPowerPoint()");
        return false;
    }
    // Asked for once and kept, even across restarts of the office. A failure does not stop the
    // opening: "unknown" is stored, which is not empty, so the question is not repeated.
    if (m->version.empty()) {
        try {
            auto provider = m->remote->getServiceManager()->createInstanceWithContext(
                "com.sun.star.configuration.ConfigurationProvider", m->remote);
            Reference<lang::XMultiServiceFactory> factory(provider, UNO_QUERY_THROW);
            beans::NamedValue node("nodepath", Any(OUString("/org.openoffice.Setup/Product")));
            const Any nodeArg[] = {Any(node)};
            auto access = factory->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess",
                                                               seq(nodeArg));
            Reference<beans::XPropertySet> product(access, UNO_QUERY_THROW);
            // A property that is missing reads as an empty string, so the worst case here is "
            // (Build:)" rather than an exception.
            m->version = u8(get<OUString>(product, "ooSetupVersionAboutBox")) + " (Build:" +
                         u8(get<OUString>(product, "ooSetupVersion")) + ")";
        } catch (const uno::Exception&) {
            m->version = "unknown (Build:unknown)";
        }
        RX_LOG("PowerPoint version:%s.", m->version.c_str());
    }
    return true;
}

// Returns null when the path cannot be turned into a file URL or the office hands back no
// document; other failures arrive as exceptions. The caller owns closing the document, which it
// does by storing it in the document member and calling closeDocument().
Reference<lang::XComponent> PptConsole::Impl::load(const std::filesystem::path& file, bool hidden) {
    OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(ou(file.string()), url) != osl::FileBase::E_None) return {};
    Reference<task::XInteractionHandler> handler(new CancelEveryQuestion);
    // AsTemplate opens an untitled document made from the file instead of the file itself. Macros
    // do not run, links are not updated, and questions such as one for a password go to the
    // handler, so the load does not wait for a user.
    const beans::PropertyValue argList[] = {
        prop("Hidden", Any(hidden)),
        prop("AsTemplate", Any(true)),
        prop("ReadOnly", Any(false)),
        prop("MacroExecutionMode", Any(document::MacroExecMode::NEVER_EXECUTE)),
        prop("UpdateDocMode", Any(document::UpdateDocMode::NO_UPDATE)),
        prop("InteractionHandler", Any(handler)),
        prop("RepairPackage", Any(false)),
    };
    const auto args = seq(argList);
    Reference<frame::XComponentLoader> loader(desktop, UNO_QUERY_THROW);
    return timed(kLoadSeconds, "loadComponentFromURL",
                 [&] { return loader->loadComponentFromURL(url, "_blank", 0, args); });
}

// May be called with nothing open. Failures and timeouts are swallowed, and the reference is
// cleared in either case, so the same document is not closed twice.
void PptConsole::Impl::closeDocument() {
    if (!document.is()) return;
    try {
        Reference<util::XCloseable> closeable(document, UNO_QUERY);
        timed(kCallSeconds, "close", [&] {
            // Passing true hands ownership to whoever objects to the close, who must then close
            // the document later.
            if (closeable.is()) closeable->close(true);
            else document->dispose();
        });
    } catch (const uno::Exception&) {
        // The office may be gone already; the document goes with it.
    }
    document.clear();
}

namespace {

// Null tells the caller that the document has no draw pages, as with a text document, and so is
// not a presentation.
Reference<drawing::XDrawPages> pagesOf(const Reference<lang::XComponent>& doc) {
    Reference<drawing::XDrawPagesSupplier> supplier(doc, UNO_QUERY);
    return supplier.is() ? supplier->getDrawPages() : nullptr;
}

// An inch is 72 points or 2540 hundredths of a millimetre, the unit of the page sizes. A width of
// 28000 gives 793.7 points.
constexpr double kPointsPer100thMm = 72.0 / 2540.0;

} // namespace

// Each output pointer may be null, and none is written unless the whole check succeeds. The size
// is that of the first slide, in whole points.
bool PptConsole::CheckPowerPointFile(const char16_t* path, int32_t* slides, int32_t* width, int32_t* height) {
    const std::filesystem::path file(toUtf8(textOf(path)));
    // A crash of the office (some damaged files do that) costs one restart and one more try.
    for (int attempt = 0;; ++attempt) {
    try {
        std::error_code ec;
        // Checked before the office is started, so a missing file does not cost a start-up.
        if (!std::filesystem::is_regular_file(file, ec)) {
            RX_LOG("File\"%s\" not exists !", file.c_str());
            return false;
        }
        if (!OpenPowerPoint()) {
            RX_FAILED("OpenPowerPoint()");
            return false;
        }
        auto doc = m->load(file, true);
        if (!doc.is()) {
            RX_LOG("Faild to open %s: the office refused it (password, damage or unknown format).", file.c_str());
            RX_LOG("Exception on ChechPowerPintFile.");
            return false;
        }
        // Stored in the member so that closeDocument() can reach it on the paths below.
        m->document = doc;
        auto pages = pagesOf(doc);
        if (!pages.is()) {
            RX_LOG("Faild to open %s: not a presentation.", file.c_str());
            m->closeDocument();
            RX_LOG("Exception on ChechPowerPintFile.");
            return false;
        }
        // A document without pages makes getByIndex throw, which ends in the general handler and
        // returns false.
        Reference<beans::XPropertySet> first(pages->getByIndex(0), UNO_QUERY_THROW);
        const int32_t count = pages->getCount();
        const double w = get<sal_Int32>(first, "Width") * kPointsPer100thMm;
        const double h = get<sal_Int32>(first, "Height") * kPointsPer100thMm;
        // Closed once the values have been copied out, because the page references are of no use
        // after that.
        m->closeDocument();
        if (slides) *slides = count;
        // The conversion cuts off decimals, so the small addition keeps a product that lands just
        // under a whole number from losing a point. A page of 25400 by 19050 must give 720 by 540,
        // not 719 by 539.
        if (width) *width = int32_t(w + 1e-6);
        if (height) *height = int32_t(h + 1e-6);
        RX_LOG("CheckPowerPointFile: %s, %d slides, %d x %d points.", file.c_str(), count, int32_t(w + 1e-6),
               int32_t(h + 1e-6));
        return true;
    } catch (const lang::DisposedException& e) {
        // The bridge is dead, so the document is dropped without being closed. With the references
        // gone and the rest of the office ended, the next OpenPowerPoint() has to connect afresh.
        m->document.clear();
        m->forget();
        m->display.killOffice();
        // This handler must stand before the general one, since DisposedException derives from
        // uno::Exception. Attempt 0 goes round again; attempt 1 falls through and reports failure.
        if (attempt == 0) {
            RX_LOG("The office went away (%s); starting it again.", u8(e.Message).c_str());
            continue;
        }
        RX_LOG("Exception on ChechPowerPintFile. (%s)", u8(e.Message).c_str());
        return false;
    } catch (const uno::Exception& e) {
        // Timeouts from timed() arrive here and are not retried.
        RX_LOG("Exception on ChechPowerPintFile. (%s)", u8(e.Message).c_str());
        m->document.clear();
        return false;
    }
    }
}

void PptConsole::ClosePresentation() { m->closeDocument(); }

// The order matters: the document is closed while the bridge still works, then the references go,
// then the programs, and last the folder they used.
void PptConsole::shutdown() {
    if (!m) return;
    m->closeDocument();
    m->forget();
    m->display.stop();
    if (!m->privateFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m->privateFolder, ec);
        // An emptied path makes displayFolder() create a new folder if the office is needed again
        // after a shutdown.
        m->privateFolder.clear();
    }
}

bool PptConsole::OpenPresentation() { return false; }

} // namespace rendorix
