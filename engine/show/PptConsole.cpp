#include "show/PptConsole.h"

#include "base/Engine.h"
#include "base/EngineLog.h"
#include "base/Hints.h"
#include "base/HostEvents.h"
#include "base/PptObjects.h"
#include "base/SpeakerNotes.h"
#include "base/ThreadMessages.h"
#include "base/WorkFiles.h"
#include "show/PptAnalysis.h"
#include "show/ShowDisplay.h"

#include <com/sun/star/animations/AnimationNodeType.hpp>
#include <com/sun/star/animations/Timing.hpp>
#include <com/sun/star/animations/XAnimationNode.hpp>
#include <com/sun/star/animations/XAnimationNodeSupplier.hpp>
#include <com/sun/star/animations/XAudio.hpp>
#include <com/sun/star/animations/XCommand.hpp>
#include <com/sun/star/animations/XTimeContainer.hpp>
#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/PosSize.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/UnknownPropertyException.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XStorageBasedDocument.hpp>
#include <com/sun/star/drawing/GraphicExportFilter.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapeDescriptor.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/embed/ElementModes.hpp>
#include <com/sun/star/embed/XStorage.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/io/XInputStream.hpp>
#include <com/sun/star/io/XStream.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/WrappedTargetException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/presentation/AnimationSpeed.hpp>
#include <com/sun/star/presentation/ClickAction.hpp>
#include <com/sun/star/presentation/EffectCommands.hpp>
#include <com/sun/star/presentation/EffectNodeType.hpp>
#include <com/sun/star/presentation/FadeEffect.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationPage.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShow.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/presentation/XSlideShowListener.hpp>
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

#include <QImage>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace com::sun::star;
using com::sun::star::uno::Any;
using com::sun::star::uno::Reference;
using com::sun::star::uno::Sequence;
using com::sun::star::uno::UNO_QUERY;
using com::sun::star::uno::UNO_QUERY_THROW;
using rtl::OUString;

namespace rendorix {

namespace {

constexpr const char* kUnoIni = "file:///usr/lib/libreoffice/program/unorc";
constexpr int kConnectSeconds = 45;
// An office on a busy machine opens its pipe within about 10 s.
constexpr int kFirstConnectSeconds = 30;
constexpr int kLoadSeconds = 90;
constexpr int kCallSeconds = 30;
// A click step starts its effect within a frame or two; under load, within a few hundred ms.
constexpr int kClickAnswerMs = 1500;
constexpr int kResizeSettleMs = 700; // the document window laid out at its new size
constexpr int kQuitSeconds = 5;

std::string u8(const OUString& s) {
    return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s.getStr()), size_t(s.getLength())));
}
std::u16string u16(const OUString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.getStr()), size_t(s.getLength()));
}
[[maybe_unused]] OUString ou(std::u16string_view s) {
    return OUString(reinterpret_cast<const sal_Unicode*>(s.data()), sal_Int32(s.size()));
}
OUString ou(const std::string& s) {
    return OUString::fromUtf8(s.c_str());
}

template <class T, size_t N> Sequence<T> seq(const T (&items)[N]) {
    return Sequence<T>(items, sal_Int32(N));
}

beans::PropertyValue prop(const char* name, const Any& value) {
    beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// One remote call per property: asking the property set's information first would double the
// calls, and the analysis makes thousands of them.
template <class T> T get(const Reference<beans::XPropertySet>& props, const char* name, T fallback = T()) {
    if (!props.is())
        return fallback;
    try {
        T value = fallback;
        props->getPropertyValue(OUString::createFromAscii(name)) >>= value;
        return value;
    } catch (const beans::UnknownPropertyException&) {
        return fallback;
    } catch (const lang::WrappedTargetException&) {
        return fallback;
    }
}

bool has(const Reference<beans::XPropertySet>& props, const char* name) {
    if (!props.is())
        return false;
    try {
        props->getPropertyValue(OUString::createFromAscii(name));
        return true;
    } catch (const beans::UnknownPropertyException&) {
        return false;
    } catch (const lang::WrappedTargetException&) {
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
        m_thread = std::thread([this] { run(); });
    }
    ~CallWatchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    void arm(int seconds, const char* what) {
        std::lock_guard lock(m_mutex);
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        m_what = what;
        m_armed = true;
        m_expired = false;
        m_cv.notify_all();
    }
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
            if (m_cv.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed &&
                std::chrono::steady_clock::now() >= m_deadline) {
                m_armed = false;
                m_expired = true;
                RX_LOG("The office did not answer %s in time; ending it.", m_what);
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

// What the show's events tell the capture loop.
struct ShowFlags {
    std::atomic<bool> loopActive{false};
    std::atomic<bool> ended{false};
    std::atomic<uint32_t> slidesEnded{0};
    std::atomic<uint32_t> slidesStarted{0};
    // Anything the show did: an effect began or ended, a slide began or ended, the show ended. A
    // click step that moves none of these was not taken.
    std::atomic<uint32_t> reactions{0};
    std::atomic<bool> clicksDropped{false};
};

// The show's events. A new build or slide starting raises the capture loop's countdown; the
// calls arrive on a bridge thread, so they only post.
class ShowEvents : public cppu::WeakImplHelper1<presentation::XSlideShowListener> {
public:
    explicit ShowEvents(std::shared_ptr<ShowFlags> flags) : m_flags(std::move(flags)) {}
    void SAL_CALL beginEvent(const Reference<animations::XAnimationNode>&) override {
        ++m_flags->reactions;
        nextBuild();
    }
    void SAL_CALL endEvent(const Reference<animations::XAnimationNode>&) override { ++m_flags->reactions; }
    void SAL_CALL repeat(const Reference<animations::XAnimationNode>&, sal_Int32) override {}
    void SAL_CALL paused() override {}
    void SAL_CALL resumed() override {}
    void SAL_CALL slideTransitionStarted() override {
        ++m_flags->reactions;
        ++m_flags->slidesStarted;
        if (m_flags->loopActive)
            RX_LOG("SlideShowNextSlide !!!!!!!!");
        nextBuild();
    }
    void SAL_CALL slideTransitionEnded() override {}
    void SAL_CALL slideAnimationsEnded() override {}
    void SAL_CALL slideEnded(sal_Bool) override {
        ++m_flags->reactions;
        ++m_flags->slidesEnded;
    }
    void SAL_CALL hyperLinkClicked(const OUString&) override {}
    void SAL_CALL disposing(const lang::EventObject&) override {
        ++m_flags->reactions;
        if (!m_flags->ended.exchange(true))
            RX_LOG("\n !!!! SlideShowEnd !!!!");
    }

private:
    void nextBuild() {
        if (m_flags->loopActive)
            captureThreadMessages().post(TM_NEXT_BUILD);
    }
    std::shared_ptr<ShowFlags> m_flags;
};

} // namespace

struct PptConsole::Impl {
    ShowDisplay display;
    std::filesystem::path privateFolder; // when there is no working folder yet
    Reference<uno::XComponentContext> local;
    Reference<uno::XComponentContext> remote;
    Reference<frame::XDesktop2> desktop;
    Reference<lang::XComponent> document;
    Reference<presentation::XPresentation2> presentation;
    Reference<presentation::XSlideShowController> controller;
    Reference<presentation::XSlideShowListener> listener;
    std::shared_ptr<ShowFlags> show = std::make_shared<ShowFlags>();
    int32_t slideCount = 0;
    std::vector<std::vector<StepLength>> steps; // per slide of the open presentation
    // The sounds each slide's click steps start (step, file), per slide of the open presentation.
    std::vector<std::vector<std::pair<int32_t, std::string>>> stepSounds;
    std::vector<std::vector<int32_t>> soundStops; // the click steps that end the sounds, per slide
    std::vector<int32_t> movieSteps;              // the click step that plays the slide's movie, or 0
    CallWatchdog watchdog{[this] { display.killOffice(); }};
    std::string version;
    PptConsole::Timings timings;
    std::chrono::steady_clock::time_point connectedAt;
    std::function<void()> onFirstSlideForTesting;
    std::atomic<int> clickStepsToLose{0};

    // Times one blocking call. When the watchdog had to end the office the call fails with a
    // timeout, which is not retried, rather than with the disposed bridge it left behind.
    template <class F> auto timed(int seconds, const char* what, F&& call) {
        watchdog.arm(seconds, what);
        auto timeout = [&] { return uno::RuntimeException("timeout: " + OUString::createFromAscii(what)); };
        try {
            if constexpr (std::is_void_v<decltype(call())>) {
                call();
                if (!watchdog.disarm())
                    throw timeout();
            } else {
                auto result = call();
                if (!watchdog.disarm())
                    throw timeout();
                return result;
            }
        } catch (const lang::DisposedException&) {
            if (!watchdog.disarm())
                throw timeout();
            throw;
        } catch (...) {
            watchdog.disarm();
            throw;
        }
    }

    std::filesystem::path displayFolder();
    bool connect();
    void endShow();
    void quitOffice();
    void forget() {
        controller.clear();
        presentation.clear();
        listener.clear();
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
    if (!m->privateFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m->privateFolder, ec);
    }
    (void)m.release();
}

namespace {
double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

PptConsole::Timings PptConsole::lastTimings() const {
    return m->timings;
}

int PptConsole::serverPid() const {
    return m->display.serverPid() > 0 ? m->display.serverPid() : 0;
}
std::string PptConsole::officePipe() const {
    return officePid() > 0 ? m->display.pipeName() : std::string();
}
int PptConsole::officePid() const {
    return m->display.officePid() > 0 ? m->display.officePid() : 0;
}

std::filesystem::path PptConsole::Impl::displayFolder() {
    const auto& p = g_para();
    if (isSet(p.szTempPath)) {
        auto folder = std::filesystem::path(toUtf8(textOf(p.szTempPath))) / "halvoran-show";
        workFiles().trackFolder(folder);
        return folder;
    }
    if (privateFolder.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvoran-show-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            privateFolder = pattern;
    }
    return privateFolder;
}

namespace {
// What the user is told when no office came up, twice: the office's own last words are the
// likeliest clue (a missing library, a broken installation).
std::string officeStartFailure(bool running, const std::string& output) {
    std::string text = running ? "The office could not start: it did not answer within " +
                                     std::to_string(kConnectSeconds) + " seconds"
                               : std::string("The office could not start: it ended at once");
    const size_t end = output.find_last_not_of(" \r\n");
    if (end != std::string::npos) {
        const size_t newline = output.find_last_of('\n', end);
        const size_t begin = newline == std::string::npos ? 0 : newline + 1;
        text += " (it said: \"" + output.substr(begin, end + 1 - begin) + "\")";
    }
    return text + ". Check that LibreOffice Impress opens a presentation on this computer, then try again.";
}
} // namespace

bool PptConsole::Impl::connect() {
    const auto& p = g_para();
    const int width = p.nWidthSlide > 0 ? p.nWidthSlide : 720;
    const int height = p.nHeightSlide > 0 ? p.nHeightSlide : 540;
    if (remote.is() && display.alive() && display.width() == width && display.height() == height)
        return true;
    forget();
    const auto folder = displayFolder();
    if (folder.empty() || !display.ensureRunning(folder, width, height))
        return false;
    try {
        if (!local.is()) {
            // The office's own start-up adds these; the bridge needs every interface type it
            // may be handed, or a proxy of an unknown type crashes on its first call.
            rtl::Bootstrap::set("URE_MORE_TYPES", "<file:///usr/lib/libreoffice/program/types>*");
            rtl::Bootstrap::set("URE_MORE_SERVICES", "<file:///usr/lib/libreoffice/program/services>*");
            local = cppu::defaultBootstrap_InitialComponentContext(OUString::createFromAscii(kUnoIni));
        }
        auto resolver = bridge::UnoUrlResolver::create(local);
        // Now and then an office never opens its pipe (seen twice in 17 starts on a busy
        // machine, and fine when run again). It is started once more with a new profile
        // before the job fails.
        for (int attempt = 1;; ++attempt) {
            const OUString url =
                ou("uno:pipe,name=" + display.pipeName() + ";urp;StarOffice.ComponentContext");
            const auto deadline = std::chrono::steady_clock::now() +
                                  std::chrono::seconds(attempt == 1 ? kFirstConnectSeconds : kConnectSeconds);
            bool connected = false;
            while (!connected) {
                if (engine().bCancel) {
                    display.stop();
                    return false;
                }
                try {
                    remote.set(resolver->resolve(url), UNO_QUERY_THROW);
                    connected = true;
                } catch (const connection::NoConnectException&) {
                    if (!display.alive() || std::chrono::steady_clock::now() > deadline)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                }
            }
            if (connected)
                break;
            const std::string output = display.officeOutputTail();
            RX_LOG("Failed to connect PowerPoint [pipe %s]: the office %s. It printed: %s",
                   display.pipeName().c_str(), display.alive() ? "did not open its pipe in time" : "ended",
                   output.empty() ? "nothing" : output.c_str());
            if (attempt > 1 || engine().bCancel) {
                if (!engine().bCancel)
                    EngineLog::instance().noteHint(officeStartFailure(display.alive(), output));
                display.stop();
                return false;
            }
            RX_LOG("The office is started again with a new profile.");
            if (!display.restartOfficeAfresh())
                return false;
        }
        desktop = timed(kCallSeconds, "Desktop.create", [&] { return frame::Desktop::create(remote); });
        connectedAt = std::chrono::steady_clock::now();
        return true;
    } catch (const uno::Exception& e) {
        RX_LOG("Failed to connect PowerPoint: %s", u8(e.Message).c_str());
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
    if (m->version.empty()) {
        try {
            auto provider = m->remote->getServiceManager()->createInstanceWithContext(
                "com.sun.star.configuration.ConfigurationProvider", m->remote);
            Reference<lang::XMultiServiceFactory> factory(provider, UNO_QUERY_THROW);
            beans::NamedValue node("nodepath", Any(OUString("/org.openoffice.Setup/Product")));
            const Any nodeArg[] = {Any(node)};
            auto access = factory->createInstanceWithArguments(
                "com.sun.star.configuration.ConfigurationAccess", seq(nodeArg));
            Reference<beans::XPropertySet> product(access, UNO_QUERY_THROW);
            m->version = u8(get<OUString>(product, "ooSetupVersionAboutBox")) +
                         " (Build:" + u8(get<OUString>(product, "ooSetupVersion")) + ")";
        } catch (const uno::Exception&) {
            m->version = "unknown (Build:unknown)";
        }
        RX_LOG("PowerPoint version:%s.", m->version.c_str());
    }
    return true;
}

Reference<lang::XComponent> PptConsole::Impl::load(const std::filesystem::path& file, bool hidden) {
    OUString url;
    std::error_code ec;
    const auto absolute = std::filesystem::weakly_canonical(file, ec);
    if (osl::FileBase::getFileURLFromSystemPath(ou((ec ? file : absolute).string()), url) !=
        osl::FileBase::E_None)
        return {};
    Reference<task::XInteractionHandler> handler(new CancelEveryQuestion);
    const beans::PropertyValue argList[] = {
        prop("Hidden", Any(hidden)),
        prop("AsTemplate", Any(true)),
        // Read-only, so that a deck someone has open for editing elsewhere (an office holding
        // its lock) still opens; the show and the analysis never write to it.
        prop("ReadOnly", Any(true)),
        prop("MacroExecutionMode", Any(document::MacroExecMode::NEVER_EXECUTE)),
        prop("UpdateDocMode", Any(document::UpdateDocMode::NO_UPDATE)),
        prop("InteractionHandler", Any(handler)),
        prop("RepairPackage", Any(false)),
    };
    const auto args = seq(argList);
    Reference<frame::XComponentLoader> loader(desktop, UNO_QUERY_THROW);
    // An office that has just opened its pipe may not have its filters ready yet: it then
    // refuses every file as of unknown type for a moment.
    for (int attempt = 0;; ++attempt) {
        try {
            return timed(kLoadSeconds, "loadComponentFromURL",
                         [&] { return loader->loadComponentFromURL(url, "_blank", 0, args); });
        } catch (const lang::IllegalArgumentException&) {
            if (attempt >= 10 || std::chrono::steady_clock::now() - connectedAt > std::chrono::seconds(20))
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
}

void PptConsole::Impl::endShow() {
    show->loopActive = false;
    try {
        if (controller.is() && listener.is())
            timed(kCallSeconds, "removeSlideShowListener",
                  [&] { controller->removeSlideShowListener(listener); });
        if (presentation.is())
            timed(kCallSeconds, "end", [&] { presentation->end(); });
    } catch (const uno::Exception&) {
        // The office may be gone already; the show went with it.
    }
    controller.clear();
    presentation.clear();
    listener.clear();
}

void PptConsole::Impl::closeDocument() {
    endShow();
    if (!document.is())
        return;
    try {
        Reference<util::XCloseable> closeable(document, UNO_QUERY);
        timed(kCallSeconds, "close", [&] {
            if (closeable.is())
                closeable->close(true);
            else
                document->dispose();
        });
    } catch (const uno::Exception&) {
        // The office may be gone already; the document goes with it.
    }
    document.clear();
}

namespace {

Reference<drawing::XDrawPages> pagesOf(const Reference<lang::XComponent>& doc) {
    Reference<drawing::XDrawPagesSupplier> supplier(doc, UNO_QUERY);
    return supplier.is() ? supplier->getDrawPages() : nullptr;
}

constexpr double kPointsPer100thMm = 72.0 / 2540.0;

} // namespace

bool PptConsole::CheckPowerPointFile(const char16_t* path, int32_t* slides, int32_t* width, int32_t* height) {
    const std::filesystem::path file(toUtf8(textOf(path)));
    // A crash of the office (some damaged files do that) costs one restart and one more try.
    for (int attempt = 0;; ++attempt) {
        try {
            std::error_code ec;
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
                RX_LOG("Faild to open %s: the office refused it (password, damage or unknown format).",
                       file.c_str());
                RX_LOG("Exception on ChechPowerPintFile.");
                return false;
            }
            m->document = doc;
            auto pages = pagesOf(doc);
            if (!pages.is()) {
                RX_LOG("Faild to open %s: not a presentation.", file.c_str());
                m->closeDocument();
                RX_LOG("Exception on ChechPowerPintFile.");
                return false;
            }
            Reference<beans::XPropertySet> first(pages->getByIndex(0), UNO_QUERY_THROW);
            const int32_t count = pages->getCount();
            const double w = get<sal_Int32>(first, "Width") * kPointsPer100thMm;
            const double h = get<sal_Int32>(first, "Height") * kPointsPer100thMm;
            m->closeDocument();
            if (slides)
                *slides = count;
            if (width)
                *width = int32_t(w + 1e-6);
            if (height)
                *height = int32_t(h + 1e-6);
            RX_LOG("CheckPowerPointFile: %s, %d slides, %d x %d points.", file.c_str(), count,
                   int32_t(w + 1e-6), int32_t(h + 1e-6));
            return true;
        } catch (const lang::DisposedException& e) {
            m->document.clear();
            m->forget();
            m->display.killOffice();
            if (attempt == 0) {
                RX_LOG("The office went away (%s); starting it again.", u8(e.Message).c_str());
                continue;
            }
            RX_LOG("Exception on ChechPowerPintFile. (%s)", u8(e.Message).c_str());
            return false;
        } catch (const uno::Exception& e) {
            m->document.clear();
            // A bridge that died with its office can surface as any runtime error.
            if (attempt == 0 && !m->display.alive()) {
                m->forget();
                RX_LOG("The office went away (%s); starting it again.", u8(e.Message).c_str());
                continue;
            }
            RX_LOG("Exception on ChechPowerPintFile. (%s)", u8(e.Message).c_str());
            return false;
        }
    }
}

void PptConsole::ClosePresentation() {
    m->closeDocument();
}

void PptConsole::Impl::quitOffice() {
    // An office that is killed leaves its pipes behind in /tmp; asked to quit, it removes them.
    if (desktop.is() && display.alive()) {
        const auto asked = std::chrono::steady_clock::now();
        try {
            timed(kQuitSeconds, "terminate", [&] { desktop->terminate(); });
        } catch (const uno::Exception&) {
            // The bridge goes with the office; an office that stays is killed by the caller.
        }
        const double terminated = msSince(asked);
        const bool ended = display.officeEnded(std::chrono::seconds(kQuitSeconds));
        RX_LOG("The office %s after %.0f ms (terminate took %.0f ms).", ended ? "quit" : "did not quit",
               msSince(asked), terminated);
    }
    forget();
}

void PptConsole::endOffice() {
    m->closeDocument();
    m->quitOffice();
    m->display.killOffice();
}

void PptConsole::shutdown() {
    if (!m)
        return;
    m->closeDocument();
    m->quitOffice();
    m->display.stop();
    if (!m->privateFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m->privateFolder, ec);
        m->privateFolder.clear();
    }
}

namespace {

bool isAudioUrl(const std::string& url, const std::string& mime) {
    if (mime.rfind("audio/", 0) == 0)
        return true;
    if (mime.rfind("video/", 0) == 0)
        return false;
    static const char* const kAudio[] = {".wav",  ".mp3", ".wma",  ".ogg", ".oga",  ".m4a", ".aac",
                                         ".flac", ".mid", ".midi", ".aif", ".aiff", ".au"};
    std::string lower = url;
    for (auto& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* ext : kAudio)
        if (lower.size() > strlen(ext) && lower.compare(lower.size() - strlen(ext), strlen(ext), ext) == 0)
            return true;
    return false;
}

std::string extensionOf(const std::string& url) {
    auto slash = url.find_last_of('/');
    auto dot = url.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return url.substr(dot);
}

// A jump named by a slide's page name, "Slide N" / "page N", or a PowerPoint style sub-address.
std::optional<LinkTarget> resolveTarget(const std::u16string& target,
                                        const std::vector<std::u16string>& pageNames) {
    for (size_t i = 0; i < pageNames.size(); ++i)
        if (pageNames[i] == target)
            return LinkTarget{7, int32_t(256 + i)};
    for (const char16_t* prefix : {u"Slide ", u"slide ", u"page", u"Page "}) {
        std::u16string_view p(prefix);
        if (target.size() > p.size() && std::u16string_view(target).substr(0, p.size()) == p) {
            int64_t n = 0;
            bool digits = true;
            for (size_t k = p.size(); k < target.size(); ++k) {
                if (target[k] < u'0' || target[k] > u'9') {
                    digits = false;
                    break;
                }
                n = std::min<int64_t>(n * 10 + (target[k] - u'0'), 100000);
            }
            if (digits && n >= 1 && n <= int64_t(pageNames.size()))
                return LinkTarget{7, int32_t(256 + n - 1)};
        }
    }
    return parseSubAddress(target);
}

std::optional<LinkTarget> actionFromUrl(const std::u16string& url,
                                        const std::vector<std::u16string>& pageNames) {
    // PowerPoint's show jumps survive the import as "...jump=nextslide" style targets.
    static const std::pair<const char16_t*, int32_t> kJumps[] = {{u"jump=nextslide", 1},
                                                                 {u"jump=previousslide", 2},
                                                                 {u"jump=firstslide", 3},
                                                                 {u"jump=lastslide", 4},
                                                                 {u"jump=endshow", 6}};
    for (const auto& [needle, action] : kJumps)
        if (url.find(needle) != std::u16string::npos)
            return LinkTarget{action, 0};
    if (!url.empty() && url[0] == u'#')
        return resolveTarget(url.substr(1), pageNames);
    return std::nullopt; // an address outside the presentation
}

int32_t actionOfClick(presentation::ClickAction click) {
    switch (click) {
    case presentation::ClickAction_NEXTPAGE:
        return BUTTON_NEXT_SLIDE;
    case presentation::ClickAction_PREVPAGE:
        return BUTTON_PREVIOUS_SLIDE;
    case presentation::ClickAction_FIRSTPAGE:
        return BUTTON_FIRST_SLIDE;
    case presentation::ClickAction_LASTPAGE:
        return BUTTON_LAST_SLIDE;
    case presentation::ClickAction_STOPPRESENTATION:
        return BUTTON_END_SHOW;
    case presentation::ClickAction_BOOKMARK:
    case presentation::ClickAction_DOCUMENT:
        return BUTTON_JUMP_TO_SLIDE;
    case presentation::ClickAction_PROGRAM:
        return BUTTON_RUN_PROGRAM;
    case presentation::ClickAction_MACRO:
        return BUTTON_RUN_MACRO;
    case presentation::ClickAction_VERB:
        return BUTTON_OBJECT_VERB;
    case presentation::ClickAction_SOUND:
        return BUTTON_PLAY_SOUND;
    default:
        return BUTTON_NONE;
    }
}

// All of a stream, up to 16 MB (slide parts are small, and so are the sounds of effects).
std::string readAll(const Reference<io::XInputStream>& in) {
    std::string out;
    if (!in.is())
        return out;
    uno::Sequence<sal_Int8> chunk;
    while (out.size() < (16u << 20)) {
        const sal_Int32 got = in->readBytes(chunk, 65536);
        if (got <= 0)
            break;
        out.append(reinterpret_cast<const char*>(chunk.getConstArray()), size_t(got));
    }
    in->closeInput();
    return out;
}

// A part of the deck's own package, read through the office's zip reader; empty when the
// deck is no package or lacks the part.
std::string packagePart(const Reference<container::XNameAccess>& package, const std::string& name) {
    try {
        const OUString part = ou(name);
        if (!package.is() || !package->hasByName(part))
            return {};
        return readAll(Reference<io::XInputStream>(package->getByName(part), UNO_QUERY));
    } catch (const uno::Exception&) {
        return {};
    }
}

// A stream of the open document's own storage ("Media/audio1.wav"), where the office keeps the
// media it imported with the deck; empty when there is none.
std::string documentPart(const Reference<lang::XComponent>& doc, const std::string& path) {
    try {
        Reference<document::XStorageBasedDocument> based(doc, UNO_QUERY);
        if (!based.is())
            return {};
        Reference<embed::XStorage> storage = based->getDocumentStorage();
        std::string rest = path;
        for (size_t slash; storage.is() && (slash = rest.find('/')) != std::string::npos;
             rest = rest.substr(slash + 1))
            storage = storage->openStorageElement(ou(rest.substr(0, slash)), embed::ElementModes::READ);
        if (!storage.is())
            return {};
        Reference<io::XStream> stream = storage->openStreamElement(ou(rest), embed::ElementModes::READ);
        return stream.is() ? readAll(stream->getInputStream()) : std::string();
    } catch (const uno::Exception&) {
        return {};
    }
}

struct AnimationSummary {
    double timedSum = 0;
    bool clickBuilds = false;
};

// What an effect node is to the show (presentation::EffectNodeType); -1 when it does not say.
sal_Int16 nodeTypeOf(const Reference<animations::XAnimationNode>& node) {
    sal_Int16 nodeType = -1;
    for (const auto& value : node->getUserData())
        if (value.Name == "node-type")
            value.Value >>= nodeType;
    return nodeType;
}

// Walks the effect tree: click effects make click builds; effects that start by themselves
// after a delay add the delay to the timed sum, and a delay over 5 s is shortened in the show.
void walkAnimations(const Reference<animations::XAnimationNode>& node, AnimationSummary& summary) {
    if (!node.is())
        return;
    const sal_Int16 nodeType = nodeTypeOf(node);
    if (nodeType == presentation::EffectNodeType::ON_CLICK)
        summary.clickBuilds = true;
    if (nodeType == presentation::EffectNodeType::AFTER_PREVIOUS ||
        nodeType == presentation::EffectNodeType::WITH_PREVIOUS) {
        double delay = 0;
        if ((node->getBegin() >>= delay) && delay > 0) {
            summary.timedSum += delay;
            if (delay > 5.0) {
                node->setBegin(Any(5.0));
                RX_LOG("Force to chang AnimationSetting''s AdvanceTime !!");
            }
        }
    }
    Reference<container::XEnumerationAccess> children(node, UNO_QUERY);
    if (!children.is())
        return;
    auto it = children->createEnumeration();
    while (it.is() && it->hasMoreElements()) {
        Reference<animations::XAnimationNode> child(it->nextElement(), UNO_QUERY);
        walkAnimations(child, summary);
    }
}

// A sound the show plays as part of its effects: an effect's own sound (url), or a sound object
// the effects start (shape); or an effect's "stop previous sound" (stops). `step` is the click
// step it plays at: 0 when the slide shows. `audio` counts the effects' own sounds of the slide
// in the tree's order, which is the order of the deck's own file.
struct EffectSound {
    int32_t step = 0;
    OUString url;
    Reference<drawing::XShape> shape;
    bool stops = false;
    int32_t audio = -1;
};

// The sounds of the slide's main sequence, the one a click steps through; sounds of effects that
// a click on a shape starts are not part of any step and are left out. `audioNodes` counts every
// audio node of the tree, as the deck's own file lists them.
void collectSounds(const Reference<animations::XAnimationNode>& node, bool inMain, int32_t& step,
                   int32_t& audioNodes, std::vector<EffectSound>& sounds) {
    if (!node.is())
        return;
    const sal_Int16 nodeType = nodeTypeOf(node);
    if (Reference<animations::XAudio> audio(node, UNO_QUERY); audio.is()) {
        const int32_t index = audioNodes++;
        // A sound the import could not place (PowerPoint's own sounds) keeps an empty source;
        // a sound object's node names its shape, which its play command starts.
        OUString url;
        Reference<drawing::XShape> shape;
        if (inMain && !(audio->getSource() >>= shape)) {
            audio->getSource() >>= url;
            sounds.push_back({step, url, {}, false, index});
        }
    } else if (Reference<animations::XCommand> command(node, UNO_QUERY); inMain && command.is()) {
        Reference<drawing::XShape> shape;
        if (command->getCommand() == presentation::EffectCommands::PLAY && (command->getTarget() >>= shape))
            sounds.push_back({step, {}, shape});
        else if (command->getCommand() == presentation::EffectCommands::STOPAUDIO)
            sounds.push_back({step, {}, {}, true});
    }
    Reference<container::XEnumerationAccess> children(node, UNO_QUERY);
    if (!children.is())
        return;
    const bool main = nodeType == presentation::EffectNodeType::MAIN_SEQUENCE;
    auto it = children->createEnumeration();
    while (it.is() && it->hasMoreElements()) {
        Reference<animations::XAnimationNode> child(it->nextElement(), UNO_QUERY);
        // Each group of the main sequence that waits (for the click) is the next step.
        double begin = 0;
        if (main && child.is() && child->getBegin().hasValue() && !(child->getBegin() >>= begin))
            ++step;
        collectSounds(child, inMain || main, step, audioNodes, sounds);
    }
}

// Takes the effects' own sounds and their stops out of the show: the engine lays the sounds into
// the video itself. The show would hold an effect until its sound ends, so that the next click
// only ended the sound instead of starting the next effect, and an effect with a stop never ran.
void removeEffectSounds(const Reference<animations::XAnimationNode>& node) {
    Reference<container::XEnumerationAccess> children(node, UNO_QUERY);
    if (!children.is())
        return;
    std::vector<Reference<animations::XAnimationNode>> sounds;
    auto it = children->createEnumeration();
    while (it.is() && it->hasMoreElements()) {
        Reference<animations::XAnimationNode> child(it->nextElement(), UNO_QUERY);
        Reference<drawing::XShape> shape;
        Reference<animations::XCommand> command(child, UNO_QUERY);
        if (Reference<animations::XAudio> audio(child, UNO_QUERY);
            audio.is() && !(audio->getSource() >>= shape))
            sounds.push_back(child);
        else if (command.is() && command->getCommand() == presentation::EffectCommands::STOPAUDIO)
            sounds.push_back(child);
        else
            removeEffectSounds(child);
    }
    Reference<animations::XTimeContainer> container(node, UNO_QUERY);
    for (const auto& sound : sounds)
        if (container.is())
            container->removeChild(sound);
}

// The timing of the effect tree as the show will run it (read after the long delays are
// shortened). Times are seconds; anything not a plain number of seconds is not known ahead.
EffectTiming timingOf(const Reference<animations::XAnimationNode>& node) {
    EffectTiming timing;
    if (!node.is()) {
        timing.kind = EffectTiming::Kind::Unknown;
        return timing;
    }
    double seconds = 0;
    if (node->getBegin() >>= seconds)
        timing.begin = seconds;
    else if (!node->getBegin().hasValue())
        timing.begin = 0.0;
    const Any duration = node->getDuration();
    if (duration >>= seconds)
        timing.duration = seconds;
    else if (!duration.hasValue())
        timing.duration = 0.0; // a set that holds its value at once
    const Any repeat = node->getRepeatCount();
    animations::Timing indefinite{};
    if (repeat >>= seconds)
        timing.repeatCount = seconds > 0 ? seconds : 1;
    else if (repeat >>= indefinite)
        timing.repeatCount = 0;
    // "Until the next click" and "until the end of the slide" end on an event: endless here.
    if (node->getEnd().hasValue() && !(node->getEnd() >>= seconds))
        timing.repeatCount = 0;
    timing.autoReverse = node->getAutoReverse();
    for (const auto& value : node->getUserData()) {
        sal_Int16 type = -1;
        if (value.Name == "node-type" && (value.Value >>= type))
            timing.mainSequence = type == presentation::EffectNodeType::MAIN_SEQUENCE;
    }
    switch (node->getType()) {
    case animations::AnimationNodeType::PAR:
        timing.kind = EffectTiming::Kind::Parallel;
        break;
    case animations::AnimationNodeType::SEQ:
        timing.kind = EffectTiming::Kind::Sequence;
        break;
    // Text revealed by letter, word or paragraph: its length depends on the text.
    case animations::AnimationNodeType::ITERATE:
        timing.kind = EffectTiming::Kind::Unknown;
        return timing;
    // Sounds and movie commands do not change the picture for their length, nor when they
    // start or end (an effect's sound starts with its effect and may wait for a stop).
    case animations::AnimationNodeType::AUDIO:
    case animations::AnimationNodeType::COMMAND:
        timing.begin = 0.0;
        timing.duration = 0.0;
        timing.repeatCount = 1;
        return timing;
    default:
        return timing;
    }
    Reference<container::XEnumerationAccess> children(node, UNO_QUERY);
    if (!children.is())
        return timing;
    auto it = children->createEnumeration();
    while (it.is() && it->hasMoreElements())
        timing.children.push_back(
            timingOf(Reference<animations::XAnimationNode>(it->nextElement(), UNO_QUERY)));
    return timing;
}

// Seconds the slide's transition takes; none for a slide that simply appears.
double transitionSeconds(const Reference<beans::XPropertySet>& page) {
    sal_Int16 type = 0;
    if (has(page, "TransitionType"))
        page->getPropertyValue("TransitionType") >>= type;
    presentation::FadeEffect effect = presentation::FadeEffect_NONE;
    if (has(page, "Effect"))
        page->getPropertyValue("Effect") >>= effect;
    if (type == 0 && effect == presentation::FadeEffect_NONE)
        return 0;
    double seconds = -1;
    if (has(page, "TransitionDuration"))
        page->getPropertyValue("TransitionDuration") >>= seconds;
    if (seconds >= 0)
        return seconds;
    presentation::AnimationSpeed speed = presentation::AnimationSpeed_MEDIUM;
    if (has(page, "Speed"))
        page->getPropertyValue("Speed") >>= speed;
    return speed == presentation::AnimationSpeed_FAST   ? 0.5
           : speed == presentation::AnimationSpeed_SLOW ? 2.0
                                                        : 1.0;
}

void logSteps(int32_t slide, const std::vector<StepLength>& steps) {
    std::string line;
    for (const auto& step : steps) {
        char text[32];
        if (step.kind == StepLength::Kind::Known)
            std::snprintf(text, sizeof text, " %.2f s", step.seconds);
        else
            std::snprintf(text, sizeof text, " %s",
                          step.kind == StepLength::Kind::Endless ? "endless" : "unknown");
        line += text;
    }
    RX_LOG("Slide%d steps:%s", slide, line.c_str());
}

// Every URL field of a shape's text, with the text it shows.
void collectUrlFields(const Reference<text::XText>& text,
                      std::vector<std::pair<std::u16string, std::u16string>>& out) {
    Reference<container::XEnumerationAccess> paragraphs(text, UNO_QUERY);
    if (!paragraphs.is())
        return;
    auto pe = paragraphs->createEnumeration();
    while (pe->hasMoreElements()) {
        Reference<container::XEnumerationAccess> portions(pe->nextElement(), UNO_QUERY);
        if (!portions.is())
            continue;
        auto te = portions->createEnumeration();
        while (te->hasMoreElements()) {
            Reference<beans::XPropertySet> portion(te->nextElement(), UNO_QUERY);
            if (get<OUString>(portion, "TextPortionType") != "TextField")
                continue;
            Reference<beans::XPropertySet> field(get<Reference<uno::XInterface>>(portion, "TextField"),
                                                 UNO_QUERY);
            const OUString url = get<OUString>(field, "URL");
            if (!url.isEmpty())
                out.emplace_back(u16(url), u16(get<OUString>(field, "Representation")));
        }
    }
}

// The office tells a notes page's header, footer, date and number placeholders apart from its
// text only by their shape type (their services are a text shape's), which its interface marks
// as deprecated without a successor.
OUString shapeTypeOf(const Reference<drawing::XShapeDescriptor>& shape) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return shape.is() ? shape->getShapeType() : OUString();
#pragma GCC diagnostic pop
}

// The speaker's text of a notes page: its text shapes' paragraphs, without the slide's picture,
// the header, footer, date and slide number, nor fields of those kinds inside the text (a link
// keeps the words it shows). `language` gets the office's locale of the first words, the one of
// their script.
std::u16string notesText(const Reference<drawing::XDrawPage>& notes, std::string& language) {
    std::u16string text;
    if (!notes.is())
        return text;
    static const char* const kLeftOut[] = {
        "com.sun.star.presentation.PageShape",        "com.sun.star.presentation.HeaderShape",
        "com.sun.star.presentation.FooterShape",      "com.sun.star.presentation.DateTimeShape",
        "com.sun.star.presentation.SlideNumberShape", "com.sun.star.drawing.PageShape"};
    for (sal_Int32 k = 0; k < notes->getCount(); ++k) {
        Reference<lang::XServiceInfo> info(notes->getByIndex(k), UNO_QUERY);
        Reference<container::XEnumerationAccess> paragraphs(info, UNO_QUERY);
        Reference<beans::XPropertySet> shapeProps(info, UNO_QUERY);
        if (!info.is() || !paragraphs.is() || get<sal_Bool>(shapeProps, "IsEmptyPresentationObject"))
            continue;
        const OUString type = shapeTypeOf(Reference<drawing::XShapeDescriptor>(info, UNO_QUERY));
        if (std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                        [&](const char* name) { return type.equalsAscii(name); }))
            continue;
        auto pe = paragraphs->createEnumeration();
        while (pe->hasMoreElements()) {
            Reference<container::XEnumerationAccess> portions(pe->nextElement(), UNO_QUERY);
            if (!portions.is())
                continue;
            std::u16string paragraph;
            auto te = portions->createEnumeration();
            while (te->hasMoreElements()) {
                Reference<beans::XPropertySet> portion(te->nextElement(), UNO_QUERY);
                Reference<text::XTextRange> range(portion, UNO_QUERY);
                const OUString kind = get<OUString>(portion, "TextPortionType");
                std::u16string words;
                if (kind == "Text" && range.is()) {
                    words = u16(range->getString());
                } else if (kind == "TextField") {
                    Reference<beans::XPropertySet> field(
                        get<Reference<uno::XInterface>>(portion, "TextField"), UNO_QUERY);
                    if (!get<OUString>(field, "URL").isEmpty())
                        words = u16(get<OUString>(field, "Representation"));
                }
                if (language.empty() && !QString::fromStdU16String(words).trimmed().isEmpty()) {
                    const QString q = QString::fromStdU16String(words);
                    const char* property = "CharLocale";
                    for (const QChar c : q) {
                        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL) {
                            property = "CharLocaleComplex";
                            break;
                        }
                        if (c.script() == QChar::Script_Han || c.script() == QChar::Script_Hiragana ||
                            c.script() == QChar::Script_Katakana || c.script() == QChar::Script_Hangul) {
                            property = "CharLocaleAsian";
                            break;
                        }
                        if (c.isLetter())
                            break;
                    }
                    language = u8(get<lang::Locale>(portion, property).Language);
                    if (language.empty())
                        language = "-"; // words seen, no locale: the desktop's holds
                }
                paragraph += words;
            }
            if (!text.empty())
                text += u'\n';
            text += paragraph;
        }
    }
    if (language == "-")
        language.clear();
    return text;
}

} // namespace

bool PptConsole::OpenPresentation() {
    auto& e = engine();
    auto& p = e.para;
    TPowerPoint* ppt = p.lpPowerPoint;
    if (!ppt)
        return false;
    m->closeDocument();
    m->timings = {};
    m->steps.clear();
    m->stepSounds.clear();
    m->soundStops.clear();
    m->movieSteps.clear();
    auto started = std::chrono::steady_clock::now();
    if (!OpenPowerPoint()) {
        RX_FAILED("OpenPowerPoint()");
        return false;
    }
    m->timings.connect = msSince(started);
    sendMain(CM_ACTIVATE);
    SetRunMessage(ht_loading, {std::u16string(textOf(ppt->szFile))});
    const std::filesystem::path file(toUtf8(textOf(ppt->szFile)));
    try {
        // Shown, not hidden: the show of a hidden document cannot run.
        started = std::chrono::steady_clock::now();
        auto doc = m->load(file, false);
        m->timings.open = msSince(started);
        if (!doc.is()) {
            RX_LOG("Faild to open %s: the office refused it (password, damage or unknown format).",
                   file.c_str());
            return false;
        }
        m->document = doc;
        started = std::chrono::steady_clock::now();
        const bool ok = m->analyse(*ppt, doc);
        m->timings.analyse = msSince(started) - m->timings.pictures;
        m->timings.slides = ppt->lpSlideList->nCount;
        return ok;
    } catch (const uno::Exception& ex) {
        RX_LOG("Exception on OpenPresentation: %s", u8(ex.Message).c_str());
        m->document.clear();
        return false;
    }
}

bool PptConsole::Impl::analyse(TPowerPoint& ppt, const Reference<lang::XComponent>& doc) {
    auto& e = engine();
    auto& p = e.para;
    auto pages = pagesOf(doc);
    if (!pages.is()) {
        RX_LOG("Faild to open: not a presentation.");
        return false;
    }
    const int32_t count = pages->getCount();
    Reference<beans::XPropertySet> firstPage(pages->getByIndex(0), UNO_QUERY_THROW);
    const sal_Int32 width100 = get<sal_Int32>(firstPage, "Width"),
                    height100 = get<sal_Int32>(firstPage, "Height");
    const PageSize page{width100 * kPointsPer100thMm, height100 * kPointsPer100thMm};
    const PageSize fixed = normalisedPage(page, p.nAspect);
    if (fixed.width != page.width || fixed.height != page.height) {
        // The office keeps one page size for the whole document; content keeps its size and is
        // centred on the larger page, so nothing is distorted.
        const sal_Int32 newWidth = sal_Int32(fixed.width / kPointsPer100thMm + 0.5);
        const sal_Int32 newHeight = sal_Int32(fixed.height / kPointsPer100thMm + 0.5);
        const sal_Int32 dx = (newWidth - width100) / 2, dy = (newHeight - height100) / 2;
        timed(kCallSeconds * 4, "page size", [&] {
            firstPage->setPropertyValue("Width", Any(newWidth));
            firstPage->setPropertyValue("Height", Any(newHeight));
            for (int32_t i = 0; i < count; ++i) {
                Reference<drawing::XShapes> shapes(pages->getByIndex(i), UNO_QUERY);
                Reference<beans::XPropertySet> props(shapes, UNO_QUERY);
                if (get<sal_Int32>(props, "Width") != newWidth) {
                    props->setPropertyValue("Width", Any(newWidth));
                    props->setPropertyValue("Height", Any(newHeight));
                }
                for (sal_Int32 k = 0; shapes.is() && k < shapes->getCount(); ++k) {
                    Reference<drawing::XShape> shape(shapes->getByIndex(k), UNO_QUERY);
                    auto pos = shape->getPosition();
                    shape->setPosition(awt::Point(pos.X + dx, pos.Y + dy));
                }
            }
        });
    }
    const SlideGeometry geometry = currentGeometry(fixed.width, fixed.height);

    RX_LOG("Slides count : %d", count);
    hostEvents().progressStep(0);
    if (count < 2) {
        const std::u16string text = hintText(ht_two_slides);
        RX_LOG("%s", toUtf8(text).c_str());
        hostEvents().message(text.c_str());
        return false;
    }

    std::vector<std::u16string> pageNames;
    for (int32_t i = 0; i < count; ++i) {
        Reference<container::XNamed> named(pages->getByIndex(i), UNO_QUERY);
        pageNames.push_back(named.is() ? u16(named->getName()) : std::u16string());
    }

    // Slide times as the deck's own package gives them (Office Open XML decks).
    std::vector<std::optional<double>> ownTimings;
    std::vector<std::vector<std::string>> ownSounds; // the package parts of the effects' sounds
    Reference<container::XNameAccess> package;
    try {
        OUString url;
        const auto file = std::filesystem::path(toUtf8(textOf(ppt.szFile)));
        std::error_code ec;
        const auto absolute = std::filesystem::weakly_canonical(file, ec);
        if (osl::FileBase::getFileURLFromSystemPath(ou((ec ? file : absolute).string()), url) ==
            osl::FileBase::E_None) {
            const Any args[] = {Any(url)};
            package.set(remote->getServiceManager()->createInstanceWithArgumentsAndContext(
                            "com.sun.star.packages.zip.ZipFileAccess", seq(args), remote),
                        UNO_QUERY);
            const auto readPart = [&](const std::string& name) { return packagePart(package, name); };
            ownTimings = packageSlideTimings(readPart);
            ownSounds = packageEffectSounds(readPart);
            if (ownSounds.size() != size_t(count))
                ownSounds.clear();
            if (!ownTimings.empty() && ownTimings.size() != size_t(count)) {
                RX_LOG("The deck lists %d slides, the office %d; the office's timings are used.",
                       int(ownTimings.size()), int(count));
                ownTimings.clear();
            }
        }
    } catch (const uno::Exception&) {
        // Not a zip package (an .odp reads fine, a .ppt does not): the office's timings hold.
    }
    const bool smallPictures = e.jobRunning;
    DeckNotes notes;
    auto exporter = drawing::GraphicExportFilter::create(remote);
    for (int32_t i = 0; i < count; ++i) {
        if (e.bCancel)
            return false;
        Reference<drawing::XDrawPage> pageRef(pages->getByIndex(i), UNO_QUERY_THROW);
        Reference<beans::XPropertySet> pageProps(pageRef, UNO_QUERY_THROW);
        TSlide* slide = newSlide(*ppt.lpSlideList);
        TBuild* build = slide->lpBuildList->ppItems[0];
        slide->SlideID = 256 + i;
        RX_LOG("Slide%d, SlideID:%d", i + 1, slide->SlideID);

        // Timing: the engine advances the show itself. A deck's own times win over what the
        // office imported of them (it keeps whole seconds of rehearsed timings).
        const sal_Int32 change = get<sal_Int32>(pageProps, "Change");
        double advance =
            get<double>(pageProps, "HighResDuration", double(get<sal_Int32>(pageProps, "Duration")));
        bool onTime = change == 1;
        if (size_t(i) < ownTimings.size() && ownTimings[size_t(i)]) {
            onTime = true;
            advance = *ownTimings[size_t(i)];
        }
        slide->nMinFrames = framesFor(slideSeconds(onTime, advance, ppt.fSlideDuration), p.fDelay);
        if (change != 0)
            pageProps->setPropertyValue("Change", Any(sal_Int32(0)));

        AnimationSummary animation;
        std::vector<StepLength> steps{{StepLength::Kind::Unknown, 0}};
        std::vector<EffectSound> sounds;
        try {
            Reference<animations::XAnimationNodeSupplier> supplier(pageRef, UNO_QUERY);
            if (supplier.is()) {
                walkAnimations(supplier->getAnimationNode(), animation);
                int32_t step = 0, audioNodes = 0;
                collectSounds(supplier->getAnimationNode(), false, step, audioNodes, sounds);
                removeEffectSounds(supplier->getAnimationNode());
                const EffectTiming tree = timingOf(supplier->getAnimationNode());
                steps = stepLengths(&tree, transitionSeconds(pageProps));
            }
        } catch (const uno::Exception&) {
            RX_LOG("Faild to AnimationSettings!!");
        }
        logSteps(i + 1, steps);
        this->steps.push_back(std::move(steps));
        std::vector<std::pair<int32_t, std::string>>& slideSounds = stepSounds.emplace_back();
        std::vector<int32_t>& slideStops = soundStops.emplace_back();
        int32_t& movieStep = movieSteps.emplace_back(0);
        // An effect's own sound: a file of its own, or a part of the deck's package.
        for (size_t n = 0; n < sounds.size(); ++n) {
            const EffectSound& sound = sounds[n];
            if (sound.stops) {
                RX_LOG("Slide%d, step %d stops the sounds.", i + 1, sound.step);
                slideStops.push_back(sound.step);
                continue;
            }
            if (sound.audio < 0)
                continue;
            OUString path;
            std::string file, part;
            if (osl::FileBase::getSystemPathFromFileURL(sound.url, path) == osl::FileBase::E_None)
                file = u8(path);
            else if (sound.url.startsWith("vnd.sun.star.Package:"))
                part = u8(sound.url.copy(21));
            std::string bytes = part.empty() ? std::string() : documentPart(doc, part);
            if (bytes.empty() && !part.empty())
                bytes = packagePart(package, part);
            // Where the office's import left the sound out, the deck's package still has it.
            if (file.empty() && bytes.empty() && size_t(i) < ownSounds.size() &&
                size_t(sound.audio) < ownSounds[size_t(i)].size()) {
                part = ownSounds[size_t(i)][size_t(sound.audio)];
                bytes = part.empty() ? std::string() : packagePart(package, part);
            }
            std::error_code ec;
            const auto copy = workFile("P" + std::to_string(p.nCurPowerPoint) + "-S" + std::to_string(i + 1) +
                                       "-A" + std::to_string(n) + extensionOf(bytes.empty() ? file : part));
            if (!bytes.empty()) {
                if (std::ofstream(copy, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size())))
                    file = copy.string();
            } else if (!file.empty() && std::filesystem::is_regular_file(file, ec)) {
                // The import of the older format writes the deck's sounds into the office's
                // profile, which goes with the office.
                if (std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing,
                                               ec))
                    file = copy.string();
            }
            if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
                RX_LOG("File\"%s\" not exists !", u8(sound.url).c_str());
                tellMediaLeftOut(i, "effect sound", u8(sound.url), "its file cannot be found");
                continue;
            }
            RX_LOG("Slide%d, step %d sound: %s", i + 1, sound.step, file.c_str());
            slideSounds.emplace_back(sound.step, file);
        }

        std::u16string title;
        for (sal_Int32 k = 0; k < pageRef->getCount(); ++k) {
            Reference<drawing::XShape> shape(pageRef->getByIndex(k), UNO_QUERY);
            if (!shape.is())
                continue;
            Reference<beans::XPropertySet> props(shape, UNO_QUERY);
            Reference<lang::XServiceInfo> info(shape, UNO_QUERY);
            if (title.empty() && info.is() &&
                info->supportsService("com.sun.star.presentation.TitleTextShape")) {
                Reference<text::XTextRange> text(shape, UNO_QUERY);
                if (text.is())
                    title = u16(text->getString());
            }
            const auto pos = shape->getPosition();
            const auto size = shape->getSize();
            const float left = float(pos.X * kPointsPer100thMm), top = float(pos.Y * kPointsPer100thMm);
            const float w = float(size.Width * kPointsPer100thMm), h = float(size.Height * kPointsPer100thMm);

            // Media.
            if (has(props, "MediaURL")) {
                std::string target;
                try {
                    const OUString url = get<OUString>(props, "MediaURL");
                    OUString path;
                    RX_LOG("Media file:%s", u8(url).c_str());
                    if (osl::FileBase::getSystemPathFromFileURL(url, path) != osl::FileBase::E_None) {
                        // Embedded media: the office keeps a private copy we can take.
                        const OUString temp = get<OUString>(props, "PrivateTempFileURL");
                        OUString tempPath;
                        if (!temp.isEmpty() && osl::FileBase::getSystemPathFromFileURL(temp, tempPath) ==
                                                   osl::FileBase::E_None) {
                            const auto copy = workFile("P" + std::to_string(p.nCurPowerPoint) + "-S" +
                                                       std::to_string(i + 1) + "-M" + std::to_string(k) +
                                                       extensionOf(u8(url)));
                            std::error_code ec;
                            std::filesystem::copy_file(u8(tempPath), copy,
                                                       std::filesystem::copy_options::overwrite_existing, ec);
                            if (!ec)
                                path = ou(copy.string());
                        }
                    }
                    target = u8(path);
                    std::error_code ec;
                    const bool audio = isAudioUrl(u8(url), u8(get<OUString>(props, "MediaMimeType")));
                    if (target.empty() || !std::filesystem::is_regular_file(target, ec)) {
                        RX_LOG("File\"%s\" not exists !", target.empty() ? u8(url).c_str() : target.c_str());
                        tellMediaLeftOut(i, audio ? "sound" : "movie", target.empty() ? u8(url) : target,
                                         "its file cannot be found");
                    } else if (audio) {
                        // Played by the click step that starts it; when the slide shows otherwise.
                        int32_t step = 0;
                        for (const EffectSound& sound : sounds)
                            if (sound.shape.is() && sound.shape == shape)
                                step = sound.step;
                        RX_LOG("Slide%d, step %d sound: %s", i + 1, step, target.c_str());
                        stepSounds.back().emplace_back(step, target);
                    } else if (auto rect = movieRectFor(geometry, left, top, w, h)) {
                        // Played at the click step that starts it; when the slide shows otherwise.
                        for (const EffectSound& sound : sounds)
                            if (sound.shape.is() && sound.shape == shape && sound.step > 0)
                                movieStep = sound.step;
                        if (movieStep > 0)
                            RX_LOG("Slide%d, step %d starts the video.", i + 1, movieStep);
                        copyText(slide->szVideoFile, target);
                        slide->VideoRect = *rect;
                        slide->bVideoLoop = get<sal_Bool>(props, "Loop") ? 1 : 0;
                    } else {
                        RX_LOG("Remove a video: Out of bord !!!");
                        RX_LOG("File\"%s\" out of range !", target.c_str());
                        tellMediaLeftOut(i, "movie", target, "it lies outside the slide");
                    }
                } catch (const uno::Exception&) {
                    RX_LOG("Exception:Faild to Get media file !!");
                }
            }

            // Click action of the shape.
            if (has(props, "OnClick")) {
                presentation::ClickAction click = presentation::ClickAction_NONE;
                props->getPropertyValue("OnClick") >>= click;
                if (click != presentation::ClickAction_NONE) {
                    int32_t action = actionOfClick(click);
                    int32_t link = 0;
                    if (action == BUTTON_JUMP_TO_SLIDE) {
                        const std::u16string bookmark = u16(get<OUString>(props, "Bookmark"));
                        auto target = actionFromUrl(bookmark, pageNames);
                        if (!target && click == presentation::ClickAction_BOOKMARK)
                            target = resolveTarget(bookmark, pageNames);
                        if (!target)
                            RX_LOG("Click action %d to \"%s\" leads outside the presentation.", int(click),
                                   toUtf8(bookmark).c_str());
                        if (target) {
                            action = target->action;
                            link = target->linkId;
                        }
                    }
                    if (auto button = buttonFor(geometry, left, top, w, h)) {
                        button->Action = action;
                        button->LinkID = link;
                        *newButton(*slide->lpButtonList) = *button;
                    }
                }
            }

            // Text hyperlinks that jump inside the presentation. The office has no geometry for
            // a run of text, so the link's button covers its shape.
            Reference<text::XText> text(shape, UNO_QUERY);
            if (text.is()) {
                std::vector<std::pair<std::u16string, std::u16string>> fields;
                try {
                    collectUrlFields(text, fields);
                } catch (const uno::Exception&) {
                }
                int collected = 0;
                for (const auto& [url, shown] : fields) {
                    auto target = actionFromUrl(url, pageNames);
                    if (!target)
                        continue;
                    if (++collected > 32) {
                        RX_LOG("Too many HyperlinkRange !!!!");
                        break;
                    }
                    if (auto button = buttonFor(geometry, left, top, w, h)) {
                        button->Action = target->action;
                        button->LinkID = target->linkId;
                        *newButton(*slide->lpButtonList) = *button;
                    } else {
                        RX_LOG("TextRange bound Out of range !");
                    }
                }
            }
        }
        copyText(slide->szTitle, slideTitle(title, i + 1));
        try {
            Reference<presentation::XPresentationPage> withNotes(pageRef, UNO_QUERY);
            std::string language;
            notes.slides.push_back(withNotes.is() ? notesText(withNotes->getNotesPage(), language) : u"");
            if (notes.language.empty())
                notes.language = language;
        } catch (const uno::Exception& ex) {
            RX_LOG("Slide%d: its notes cannot be read: %s", i + 1, u8(ex.Message).c_str());
            notes.slides.emplace_back();
        }
        slide->bClickBuilds = animation.clickBuilds ? 1 : 0;
        slide->nAnimSeconds = int32_t(animation.timedSum + 1.5);

        // The slide picture.
        const auto picture =
            workFile("P" + std::to_string(p.nCurPowerPoint) + "-S" + std::to_string(i + 1) + ".BMP");
        const int32_t pw = smallPictures ? 160 : p.nWidthSlide,
                      ph = smallPictures ? (p.nAspect == 1 ? 90 : 120) : p.nHeightSlide;
        OUString pictureUrl;
        osl::FileBase::getFileURLFromSystemPath(ou(picture.string()), pictureUrl);
        // The office's BMP export ignores the pixel size; PNG honours it, and the picture is
        // stored as the bitmap the rest of the engine expects.
        const auto png = picture.string() + ".png";
        osl::FileBase::getFileURLFromSystemPath(ou(png), pictureUrl);
        const beans::PropertyValue filterData[] = {prop("PixelWidth", Any(sal_Int32(pw))),
                                                   prop("PixelHeight", Any(sal_Int32(ph)))};
        const beans::PropertyValue exportArgs[] = {prop("URL", Any(pictureUrl)),
                                                   prop("MediaType", Any(OUString("image/png"))),
                                                   prop("FilterData", Any(seq(filterData)))};
        const auto pictureStarted = std::chrono::steady_clock::now();
        timed(kCallSeconds, "slide picture", [&] {
            exporter->setSourceDocument(Reference<lang::XComponent>(pageRef, UNO_QUERY_THROW));
            exporter->filter(seq(exportArgs));
        });
        QImage image(QString::fromStdString(png));
        std::error_code removeError;
        std::filesystem::remove(png, removeError);
        if (image.isNull())
            throw uno::RuntimeException("slide picture export failed");
        if (image.width() != pw || image.height() != ph)
            image = image.scaled(pw, ph, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!image.convertToFormat(QImage::Format_RGB32)
                 .save(QString::fromStdString(picture.string()), "BMP"))
            throw uno::RuntimeException("slide picture could not be written");
        copyText(slide->BmpFile, picture.string());
        timings.pictures += msSince(pictureStarted);

        // The sound the slide starts with belongs to its first build; the capture gives each
        // click build its own. They are heard where their build plays, not as the presentation's
        // music, which would start them all at its beginning.
        for (const auto& [step, file] : stepSounds.back())
            if (step == 0 && !isSet(build->szAudioFile))
                copyText(build->szAudioFile, file);
        hostEvents().progressStep(1);
    }
    keepDeckNotes(ppt.nID, std::move(notes));
    return true;
}

// ---------------------------------------------------------------------------------------------
// The slide show

void PptConsole::stripDocumentWindow() {
    try {
        Reference<frame::XModel> model(m->document, UNO_QUERY_THROW);
        Reference<frame::XFrame> frame(model->getCurrentController()->getFrame(), uno::UNO_SET_THROW);
        Reference<beans::XPropertySet> frameProps(frame, UNO_QUERY_THROW);
        Reference<frame::XLayoutManager> layout(frameProps->getPropertyValue("LayoutManager"), UNO_QUERY);
        if (layout.is()) {
            // Menus, toolbars and the status bar.
            layout->setVisible(false);
        }
        Reference<awt::XWindow> window(frame->getContainerWindow(), uno::UNO_SET_THROW);
        // The picture is the window's top left part at the display's size; the window reaches
        // past the display so the show's own last column and row fall outside it.
        sal_Int32 pageWidth = 0, pageHeight = 0;
        if (auto pages = pagesOf(m->document); pages.is() && pages->getCount() > 0) {
            Reference<beans::XPropertySet> page(pages->getByIndex(0), UNO_QUERY_THROW);
            pageWidth = get<sal_Int32>(page, "Width");
            pageHeight = get<sal_Int32>(page, "Height");
        }
        const WindowSize size = showWindowFor(m->display.width(), m->display.height(), pageWidth, pageHeight);
        RX_LOG("Show window %dx%d for a %dx%d picture (page %dx%d).", size.width, size.height,
               m->display.width(), m->display.height(), int(pageWidth), int(pageHeight));
        window->setPosSize(0, 0, size.width, size.height, awt::PosSize::POSSIZE);
    } catch (const uno::Exception& e) {
        RX_LOG("Could not strip the document window: %s", u8(e.Message).c_str());
    }
}

bool PptConsole::StartSlideShow() {
    if (!m->document.is())
        return false;
    try {
        RX_LOG("Run Slide ...");
        Reference<presentation::XPresentationSupplier> supplier(m->document, UNO_QUERY_THROW);
        Reference<presentation::XPresentation2> presentation(supplier->getPresentation(), UNO_QUERY_THROW);
        Reference<beans::XPropertySet> settings(presentation, UNO_QUERY_THROW);
        // Driven by the engine alone: no automatic advance, no loop, animations on, nothing of
        // the office's own in the picture.
        // The office's full-screen show window never paints on a display without a desktop
        // (it stays an empty grey frame); the show inside the document window does. So the
        // document window is stripped to its view and the show runs there, at the display's size.
        stripDocumentWindow();
        // The office lays the resized window out after the call returns. A show started before
        // that never gets its window's first paint, which is what starts its animation clock:
        // it moves from slide to slide when told but plays, paints and reports nothing. Seen in
        // every conversion at 1280x720 of a deck whose page is made 16:9 (and now and then at
        // other sizes); none in 12 with this much time to settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(kResizeSettleMs));
        const std::pair<const char*, Any> values[] = {
            {"IsFullScreen", Any(false)},       {"IsEndless", Any(false)},
            {"IsAutomatic", Any(false)},        {"AllowAnimations", Any(true)},
            {"IsMouseVisible", Any(false)},     {"IsAlwaysOnTop", Any(false)},
            {"StartWithNavigator", Any(false)}, {"UsePen", Any(false)},
            {"IsShowLogo", Any(false)},         {"IsTransitionOnClick", Any(true)},
            {"IsShowAll", Any(true)},           {"FirstPage", Any(OUString())},
        };
        for (const auto& [name, value] : values)
            if (has(settings, name))
                settings->setPropertyValue(OUString::createFromAscii(name), value);
        m->show->ended = false;
        m->show->loopActive = false;
        m->show->clicksDropped = false;
        m->show->slidesStarted = 0;
        m->presentation = presentation;
        m->timed(kCallSeconds, "start", [&] { presentation->start(); });
        // The show comes up asynchronously; its controller exists once it runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kCallSeconds);
        while (true) {
            if (engine().bCancel)
                return false;
            auto controller =
                m->timed(kCallSeconds, "getController", [&] { return presentation->getController(); });
            if (controller.is() && controller->isRunning()) {
                m->controller = controller;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                RX_LOG("Faild to start the slide show: no controller.");
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        m->slideCount = m->controller->getSlideCount();
        m->listener = new ShowEvents(m->show);
        m->controller->addSlideShowListener(m->listener);
        // A show started through the API runs without being the active one; activating it
        // later, at the first click step, does its work (focus, the frame's slots, a resume)
        // while that click is on its way, and a busy office was seen to lose the click so.
        m->timed(kCallSeconds, "activate", [&] {
            if (!m->controller->isActive())
                m->controller->activate();
        });
        sendMain(CM_ACTIVATE);
        return true;
    } catch (const uno::Exception& e) {
        RX_LOG("Faild to run the slide show: %s", u8(e.Message).c_str());
        m->endShow();
        return false;
    }
}

bool PptConsole::RestartShowOnBlack() {
    if (!m->controller.is())
        return false;
    try {
        m->timed(kCallSeconds, "blankScreen", [&] { m->controller->blankScreen(0x000000); });
        return true;
    } catch (const uno::Exception& e) {
        RX_LOG("Faild to black the show: %s", u8(e.Message).c_str());
        return false;
    }
}

bool PptConsole::ShowFirstSlide() {
    if (!m->controller.is())
        return false;
    try {
        m->timed(kCallSeconds, "gotoFirstSlide", [&] {
            m->controller->resume();
            m->controller->gotoSlideIndex(0);
        });
        if (m->onFirstSlideForTesting)
            m->onFirstSlideForTesting();
        return true;
    } catch (const uno::Exception& e) {
        RX_LOG("Faild to show the first slide: %s", u8(e.Message).c_str());
        return false;
    }
}

bool PptConsole::NextBuild(bool wholeSlide, bool lastStepOfSlide) {
    if (!m->controller.is())
        return false;
    try {
        const uint32_t before = m->show->reactions;
        m->timed(kCallSeconds, "gotoNextEffect", [&] {
            // The show pauses itself now and then (it takes the lost input focus of a display
            // without a desktop for a pause), and a paused show ignores every move. Resuming
            // a running show does nothing.
            m->controller->resume();
            if (!m->controller->isActive()) {
                RX_LOG("The show is inactive before a click step; it is activated again.");
                m->controller->activate();
            }
            if (wholeSlide)
                m->controller->gotoNextSlide();
            else if (m->clickStepsToLose > 0)
                --m->clickStepsToLose;
            else
                m->controller->gotoNextEffect();
        });
        if (wholeSlide)
            return true;
        const auto answered = [&](int ms) {
            for (int waited = 0; waited < ms; waited += 20) {
                if (m->show->reactions != before)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            return m->show->reactions != before;
        };
        if (answered(kClickAnswerMs))
            return true;
        // An office starved of the processor (two conversions and their encoders on two cores)
        // may start the effect late; it is given as long again before the show counts as one
        // that drops its steps.
        RX_LOG("The show has not taken the click step after %d ms. The show: %s.", kClickAnswerMs,
               showState().c_str());
        if (answered(kClickAnswerMs))
            return true;
        // A click that ends a slide is taken only once the show has set the slide up to wait
        // for it, which a starved office may not have done when the click came (seen on slides
        // without effects, one second into the show): the next slide is asked for directly,
        // which needs no such set-up. What the slide still had is by the analysis nothing.
        if (lastStepOfSlide) {
            RX_LOG("The click step that ends the slide was not taken; the show is moved to the next slide.");
            m->timed(kCallSeconds, "gotoNextSlide", [&] { m->controller->gotoNextSlide(); });
            if (answered(kClickAnswerMs))
                return true;
        }
        // Under load the office's show was seen to drop every click step from its start
        // while it still moved from slide to slide, its controller saying it ran: the shapes
        // that appear on a click never reached the video. Such a show does not come back
        // by pausing and resuming it, nor by a second step; the capture starts over.
        m->show->clicksDropped = true;
        RX_LOG("The show did not take click step. The show: %s.", showState().c_str());
        return true;
    } catch (const uno::Exception& e) {
        RX_LOG("Faild to go to the next build: %s", u8(e.Message).c_str());
        return false;
    }
}

bool PptConsole::clicksDropped() const {
    return m->show->clicksDropped;
}

void PptConsole::loseClickStepsForTesting(int steps) {
    m->clickStepsToLose = steps;
}

void PptConsole::setOnFirstSlideForTesting(std::function<void()> hook) {
    m->onFirstSlideForTesting = std::move(hook);
}

void PptConsole::breakOfficeStartsForTesting(int starts) {
    m->display.breakOfficeStartsForTesting(starts);
}

void PptConsole::pausePlayerForTesting() {
    try {
        if (m->controller.is())
            m->controller->getSlideShow()->pause(true);
    } catch (const uno::Exception& e) {
        RX_LOG("Could not pause the show's player: %s", u8(e.Message).c_str());
    }
}

std::string PptConsole::showState() {
    if (!m->controller.is())
        return "no show";
    try {
        return m->timed(kCallSeconds, "show state", [&] {
            const auto& c = m->controller;
            return std::string(c->isRunning() ? "running" : "not running") +
                   (c->isPaused() ? ", paused" : "") + (c->isActive() ? ", active" : ", inactive") +
                   ", slide " + std::to_string(c->getCurrentSlideIndex()) + ", next " +
                   std::to_string(c->getNextSlideIndex());
        });
    } catch (const uno::Exception& e) {
        return "unknown (" + u8(e.Message) + ")";
    }
}

int32_t PptConsole::CurrentShowPosition() {
    // A crashed office is a failed capture, never the end of its show.
    if (!m->display.alive()) {
        RX_LOG("The office is gone during the show.");
        return -1;
    }
    if (m->show->ended)
        return 0;
    if (!m->controller.is())
        return -1;
    try {
        return m->timed(kCallSeconds, "getCurrentSlideIndex", [&]() -> int32_t {
            if (!m->controller->isRunning())
                return 0;
            const sal_Int32 index = m->controller->getCurrentSlideIndex();
            // Past the last slide the show stands on its closing black page.
            if (index < 0 || index >= m->slideCount)
                return 0;
            return index + 1;
        });
    } catch (const uno::Exception& e) {
        RX_LOG("Faild to read the show position: %s", u8(e.Message).c_str());
        return -1;
    }
}

std::string PptConsole::stepSound(int32_t position, int32_t buildIndex) const {
    if (position < 1 || size_t(position) > m->stepSounds.size())
        return {};
    for (const auto& [step, file] : m->stepSounds[size_t(position - 1)])
        if (step == buildIndex)
            return file;
    return {};
}

bool PptConsole::stepStartsMovie(int32_t position, int32_t buildIndex) const {
    return position >= 1 && size_t(position) <= m->movieSteps.size() && buildIndex > 0 &&
           m->movieSteps[size_t(position - 1)] == buildIndex;
}

bool PptConsole::stepStopsSounds(int32_t position, int32_t buildIndex) const {
    if (position < 1 || size_t(position) > m->soundStops.size())
        return false;
    const auto& stops = m->soundStops[size_t(position - 1)];
    return std::find(stops.begin(), stops.end(), buildIndex) != stops.end();
}

StepLength PptConsole::stepLength(int32_t position, int32_t buildIndex) const {
    if (position < 1 || size_t(position) > m->steps.size())
        return {StepLength::Kind::Unknown, 0};
    const auto& steps = m->steps[size_t(position - 1)];
    if (buildIndex < 0 || size_t(buildIndex) >= steps.size())
        return {StepLength::Kind::Unknown, 0};
    return steps[size_t(buildIndex)];
}

int32_t PptConsole::stepCount(int32_t position) const {
    if (position < 1 || size_t(position) > m->steps.size())
        return 1;
    return std::max<int32_t>(1, int32_t(m->steps[size_t(position - 1)].size()));
}

void PptConsole::setCaptureLoopActive(bool active) {
    m->show->loopActive = active;
}
uint32_t PptConsole::slidesEnded() const {
    return m->show->slidesEnded;
}
uint32_t PptConsole::slidesStarted() const {
    return m->show->slidesStarted;
}
bool PptConsole::showEnded() const {
    return m->show->ended;
}

} // namespace rendorix
