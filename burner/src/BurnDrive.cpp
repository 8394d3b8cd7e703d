/*
 * Drives and discs are worked through libburn: drives are scanned and grabbed, discs inspected and
 * blanked, and an image burned as a single track. A BurnDrive holds a reference on the shared
 * library handle and grabs its drive again when an operation finds it released. For a burn, an
 * ImageSource is wrapped in a burn_source whose callbacks feed libburn's worker while the calling
 * thread polls in WaitIdle. Errors come from libburn's process-wide message queue, so it is
 * emptied before an erase or a write. Addresses that are not MMC burners take separate branches,
 * which judge the disc by the file behind the address.
 */
#include "BurnDrive.h"

#include "discwright/Discwright.h"

#include "halvoran/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <libburn/libburn.h>
#include <map>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace discwright {
using namespace burn;
namespace {

// libburn keeps one drive list per process; scans, grabs and releases take turns.
std::mutex& DriveListLock() {
    static std::mutex lock;
    return lock;
}

// Holds the running library weakly, so this static does not keep libburn alive; the drives and
// scans that hold the shared pointer do. The mutex makes checking and starting one step.
struct LibraryState {
    std::mutex lock;
    std::weak_ptr<BurnLibrary> current;
};
LibraryState& TheLibraryState() {
    static LibraryState state;
    return state;
}

// Pseudo-drives that stand in for a disc of a given size, by address.
struct CapacityTable {
    std::mutex lock;
    std::map<std::string, std::uint64_t> bytes;
    bool environmentRead = false;
};
CapacityTable& Capacities() {
    static CapacityTable table;
    return table;
}

// Turns a drive address into a path for stat and truncate: "stdio:/tmp/disc.img" gives
// "/tmp/disc.img", while "/dev/sr0" comes back unchanged.
std::string PseudoDrivePath(const std::string& address) {
    return address.starts_with("stdio:") ? address.substr(6) : address;
}

// The newest message libburn queued for us, with its system error; empty when none.
std::string TakeMessages(int* osErrno) {
    std::string last;
    *osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0, err = 0;
    // "SORRY" is the lowest severity fetched; milder notes and warnings do not reach the error
    // text.
    while (burn_msgs_obtain(const_cast<char*>("SORRY"), &code, text, &err, severity) > 0) {
        last = text;
        // A later message without a system error leaves an earlier errno in place, so the number
        // and the returned text can come from different messages.
        if (err != 0)
            *osErrno = err;
    }
    return last;
}

// This and the next four are deleters for unique_ptr. libburn counts references on discs,
// sessions, tracks and sources, so for those the call drops our reference, and the object lives on
// while libburn still holds one.
struct WriteOptsFree {
    void operator()(burn_write_opts* o) const { burn_write_opts_free(o); }
};
struct DiscFree {
    void operator()(burn_disc* d) const { burn_disc_free(d); }
};
struct SessionFree {
    void operator()(burn_session* s) const { burn_session_free(s); }
};
struct TrackFree {
    void operator()(burn_track* t) const { burn_track_free(t); }
};
struct SourceFree {
    void operator()(burn_source* s) const { burn_source_free(s); }
};

// Feeds libburn from an image reader. libburn frees the struct with free(), so it is malloc'd.
struct SourceData {
    // Declared before the reader so that it is destroyed after it: a reader may still use its
    // image while it is being torn down.
    std::shared_ptr<const ImageSource> keepAlive;
    std::unique_ptr<ImageReader> reader;
    off_t size = 0;
    // A size imposed by libburn through SourceSetSize; 0 means none was, and the image's own size
    // counts.
    off_t fixedSize = 0;
    // Filled on libburn's worker thread when a read fails, and picked up by WriteTrack once the
    // drive is idle.
    LibraryError error;
};

// Read callback in libburn's convention: the number of bytes delivered, 0 at the end of the data,
// -1 on failure. The cause of a failure stays in the SourceData, since the return value has no
// room for it.
int SourceRead(burn_source* source, unsigned char* buffer, int size) {
    auto* data = static_cast<SourceData*>(source->data);
    std::size_t got = 0;
    if (!data->reader->Read(buffer, std::size_t(size), &got, &data->error))
        return -1;
    return int(got);
}
off_t SourceSize(burn_source* source) {
    auto* data = static_cast<SourceData*>(source->data);
    return data->fixedSize > 0 ? data->fixedSize : data->size;
}
int SourceSetSize(burn_source* source, off_t size) {
    static_cast<SourceData*>(source->data)->fixedSize = size;
    return 1;
}
// Runs when the last reference to the source goes; it closes the reader and lets go of the image.
// The burn_source struct itself is left to libburn.
void SourceFreeData(burn_source* source) {
    delete static_cast<SourceData*>(source->data);
}
int SourceCancel(burn_source* source) {
    static_cast<SourceData*>(source->data)->reader->Cancel();
    return 1;
}

// Returns a source with one reference, owned by the caller, or null with the error filled. The
// SourceData stays in its unique_ptr until the struct exists, so an early return frees the reader
// and the image too.
std::unique_ptr<burn_source, SourceFree> MakeSource(std::shared_ptr<const ImageSource> image,
                                                    LibraryError* error) {
    auto data = std::make_unique<SourceData>();
    data->reader = image->OpenReader(error);
    if (!data->reader)
        return nullptr;
    // The size has to be taken before the next line moves the image pointer away.
    data->size = off_t(image->SizeInBytes());
    data->keepAlive = std::move(image);
    auto* source = static_cast<burn_source*>(std::calloc(1, sizeof(burn_source)));
    if (!source) {
        *error = MakeError(kExceptionNoMemory, "Memory allocation failed");
        return nullptr;
    }
    source->refcount = 1;
    source->version = 1;
    // libburn turns to read_xt when read is null, and version 1 tells it that the struct has the
    // extended members.
    source->read = nullptr;
    source->read_xt = SourceRead;
    source->get_size = SourceSize;
    source->set_size = SourceSetSize;
    source->free_data = SourceFreeData;
    source->cancel = SourceCancel;
    // Ownership passes to the source here; from now on SourceFreeData deletes the data.
    source->data = data.release();
    return std::unique_ptr<burn_source, SourceFree>(source);
}

// An image backed by a file on disk. The size is fixed at construction, while the file is opened
// anew for each reader, so readers have separate file positions.
class FileImageSource final : public ImageSource, public std::enable_shared_from_this<FileImageSource> {
public:
    FileImageSource(std::string path, std::uint64_t size) : m_path(std::move(path)), m_size(size) {}
    std::uint64_t SizeInBytes() const override { return m_size; }
    std::unique_ptr<ImageReader> OpenReader(LibraryError* error) const override {
        struct Reader final : ImageReader {
            halvoran::UniqueFd fd;
            bool Read(std::uint8_t* buffer, std::size_t length, std::size_t* got,
                      LibraryError* error) override {
                *got = 0;
                // Loops because read() may return less than asked. A short count therefore reaches
                // the caller only at the end of the file: with 5000 bytes left and 4096 asked for,
                // the calls yield 4096, then 904, then 0.
                while (length > 0) {
                    const ssize_t n = ::read(fd.get(), buffer, length);
                    // A signal interrupted the call before it moved data, so the same read is
                    // simply tried again.
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n < 0) {
                        *error = MakeSystemError(errno, "Can't read the image file");
                        return false;
                    }
                    if (n == 0)
                        break;
                    buffer += n;
                    length -= std::size_t(n);
                    *got += std::size_t(n);
                }
                return true;
            }
        };
        auto reader = std::make_unique<Reader>();
        reader->fd = halvoran::UniqueFd::open(m_path, O_RDONLY);
        if (!reader->fd) {
            *error = MakeSystemError(errno, "Can't open file '" + m_path + "'");
            return nullptr;
        }
        return reader;
    }

private:
    std::string m_path;
    std::uint64_t m_size;
};

} // namespace

std::shared_ptr<BurnLibrary> BurnLibrary::Acquire(LibraryError* error) {
    auto& state = TheLibraryState();
    std::lock_guard guard(state.lock);
    // The lock is held from here until the new handle is stored, so two threads arriving together
    // can't both start libburn.
    if (auto running = state.current.lock())
        return running;
    if (!burn_initialize()) {
        *error = MakeError(kExceptionGeneral, "libburn could not be started");
        return nullptr;
    }
    // Messages are queued for the error texts, never printed.
    burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"),
                             const_cast<char*>("discwright: "));
    // The constructor is private, which rules out make_shared; plain new works inside a member
    // function.
    std::shared_ptr<BurnLibrary> library(new BurnLibrary);
    state.current = library;
    return library;
}

// Runs when the last shared pointer is dropped. A later Acquire then starts libburn afresh.
BurnLibrary::~BurnLibrary() {
    burn_finish();
}

// An empty result means either no drives or a failure; the filled error tells them apart. The
// library handle is held until return, so libburn keeps running throughout the scan.
std::vector<std::string> ScanDriveAddresses(LibraryError* error) {
    auto library = BurnLibrary::Acquire(error);
    if (!library)
        return {};
    std::lock_guard guard(DriveListLock());
    burn_drive_info* infos = nullptr;
    unsigned int count = 0;
    std::vector<std::string> addresses;
    int scanned = 0;
    // A write's worker ends a moment after its drive goes idle (after a cancel, once the data in
    // flight has gone out); libburn refuses to scan until then.
    for (int refused = 0; (scanned = burn_drive_scan(&infos, &count)) <= 0;) {
        // burn_drive_scan gives 0 while the scan is under way and a negative value when it
        // refuses. Only refusals count towards the limit: 100 waits of 50 ms allow about 5 seconds
        // before giving up, while a running scan is polled every 10 ms for as long as it takes.
        if (scanned < 0 && ++refused > 100)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(scanned < 0 ? 50 : 10));
    }
    if (scanned < 0) {
        int err = 0;
        *error = MakeError(kExceptionGeneral, "Drive scan failed: " + TakeMessages(&err));
        return {};
    }
    for (unsigned int i = 0; i < count; ++i) {
        // The address is copied out because the list it comes from is freed below.
        char address[BURN_DRIVE_ADR_LEN] = {};
        if (burn_drive_d_get_adr(infos[i].drive, address) > 0)
            addresses.emplace_back(address);
    }
    burn_drive_info_free(infos);
    return addresses;
}

// Sets the size a pseudo-drive pretends to have, replacing an earlier one; 0 removes the entry, so
// that PseudoDriveCapacity reports no limit.
void SetPseudoDriveCapacity(const std::string& address, std::uint64_t bytes) {
    auto& table = Capacities();
    std::lock_guard guard(table.lock);
    if (bytes == 0)
        table.bytes.erase(address);
    else
        table.bytes[address] = bytes;
}

std::uint64_t PseudoDriveCapacity(const std::string& address) {
    // Must come before the lock is taken: the first call parses the environment and stores sizes
    // through SetPseudoDriveCapacity, which locks the same non-recursive mutex.
    EnvironmentPseudoDrives();
    auto& table = Capacities();
    std::lock_guard guard(table.lock);
    const auto found = table.bytes.find(address);
    return found == table.bytes.end() ? 0 : found->second;
}

std::vector<std::string> EnvironmentPseudoDrives() {
    // Initialising a local static runs the parser once even when several threads arrive together;
    // later changes to the environment have no effect.
    static const std::vector<std::string> addresses = [] {
        std::vector<std::string> list;
        const char* value = std::getenv("DISCWRIGHT_PSEUDO_DRIVES");
        std::string rest = value ? value : "";
        while (!rest.empty()) {
            const auto end = rest.find(';');
            std::string entry = rest.substr(0, end);
            rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
            // Entries with another prefix are skipped, and so are the empty ones left by doubled
            // semicolons.
            if (!entry.starts_with("stdio:"))
                continue;
            std::uint64_t capacity = 0;
            // Only a last '@' followed by nothing but digits is a size. "stdio:/tmp/a@700000000"
            // becomes "stdio:/tmp/a" with 700000000 bytes, whereas "stdio:/tmp/a@b" keeps its
            // whole name and has no size.
            const auto at = entry.rfind('@');
            if (at != std::string::npos && at + 1 < entry.size() &&
                entry.find_first_not_of("0123456789", at + 1) == std::string::npos) {
                capacity = std::strtoull(entry.c_str() + at + 1, nullptr, 10);
                entry.resize(at);
            }
            // "@0" is cut from the address like any other size but sets no limit.
            if (capacity > 0)
                SetPseudoDriveCapacity(entry, capacity);
            list.push_back(entry);
        }
        return list;
    }();
    return addresses;
}

// Only takes the size and checks that the path can be reached; a file that can't be opened for
// reading shows up later, in OpenReader.
std::shared_ptr<ImageSource> FileImage(const std::string& path, LibraryError* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        *error = MakeSystemError(errno, "Can't open file '" + path + "'");
        return nullptr;
    }
    return std::make_shared<FileImageSource>(path, std::uint64_t(st.st_size));
}

// Returns a drive that is already grabbed, or null with the error filled.
std::unique_ptr<BurnDrive> BurnDrive::Grab(const std::string& address, LibraryError* error) {
    std::unique_ptr<BurnDrive> drive(new BurnDrive);
    drive->m_library = BurnLibrary::Acquire(error);
    if (!drive->m_library)
        return nullptr;
    drive->m_address = address;
    // Declared after the drive on purpose. On a failed return locals go in reverse order, so this
    // lock is released before ~BurnDrive takes it again; the other way round the thread would
    // block on itself.
    std::lock_guard guard(DriveListLock());
    std::string adr = address;
    if (burn_drive_scan_and_grab(&drive->m_infos, adr.data(), 1) != 1) {
        // Nothing was grabbed, so the destructor must find no list to free.
        drive->m_infos = nullptr;
        *error = drive->Failure("Can't open drive '" + address + "'");
        return nullptr;
    }
    drive->m_drive = drive->m_infos[0].drive;
    drive->m_grabbed = true;
    return drive;
}

// The body runs before the members are destroyed, so the drive is released while m_library still
// keeps libburn running. The tray stays as it is.
BurnDrive::~BurnDrive() {
    std::lock_guard guard(DriveListLock());
    if (m_drive && m_grabbed)
        burn_drive_release(m_drive, 0);
    if (m_infos)
        burn_drive_info_free(m_infos);
}

// Builds the error for a libburn call that has just failed, using up the queued messages. A system
// error in the queue decides the exception type. With "[2 3A 00]" in the text the sense key
// becomes 2; without a match the previous key stays.
LibraryError BurnDrive::Failure(const std::string& what) {
    int osErrno = 0;
    const std::string message = TakeMessages(&osErrno);
    // libburn quotes SCSI sense data as "[K ASC ASCQ]"; the key is the first figure.
    static const std::regex sense(R"(\[([0-9A-Fa-f]) [0-9A-Fa-f]{2} [0-9A-Fa-f]{2}\])");
    std::smatch match;
    if (std::regex_search(message, match, sense))
        m_senseKey = std::uint8_t(std::stoi(match[1], nullptr, 16));
    const std::string text = message.empty() ? what : what + ": " + message;
    if (osErrno != 0)
        return {kExceptionSystem, osErrno, text};
    return MakeError(kExceptionGeneral, text);
}

// Operations call this first, because Eject, or a blanking that stopped halfway, leaves the drive
// released. It takes DriveListLock itself, so callers must not hold it. When the drive is already
// grabbed, the load flag has no effect.
bool BurnDrive::EnsureGrabbed(bool load, LibraryError* error) {
    if (m_grabbed)
        return true;
    std::lock_guard guard(DriveListLock());
    if (burn_drive_grab(m_drive, load ? 1 : 0) != 1) {
        *error = Failure("Can't open drive '" + m_address + "'");
        return false;
    }
    m_grabbed = true;
    return true;
}

DriveIdentity BurnDrive::Identity() const {
    DriveIdentity id;
    // Filled in when the drive was grabbed, and valid until the destructor frees the list.
    const burn_drive_info& info = m_infos[0];
    id.vendor = info.vendor;
    id.product = info.product;
    id.revision = info.revision;
    // The order must match DriveIdentity::media, since the flags are copied by position.
    const bool flags[10] = {bool(info.read_cdr),    bool(info.read_cdrw),   bool(info.read_dvdrom),
                            bool(info.read_dvdr),   bool(info.read_dvdram), bool(info.write_simulate),
                            bool(info.write_cdr),   bool(info.write_cdrw),  bool(info.write_dvdr),
                            bool(info.write_dvdram)};
    std::copy(std::begin(flags), std::end(flags), id.media);
    int count = 0;
    int profiles[64] = {};
    char current[64] = {};
    if (burn_drive_get_all_profiles(m_drive, &count, profiles, current) > 0) {
        // Role 1 is libburn's number for a real MMC drive; pseudo-drives have other roles. The
        // same test steers Blank, ReadDiscState and WriteTrack.
        const bool mmc = burn_drive_get_drive_role(m_drive) == 1;
        for (int i = 0; i < count && i < 64; ++i) {
            if (profiles[i] == 0x1A) // DVD+RW
                id.plusMedia[0] = id.plusMedia[2] = true;
            if (profiles[i] == 0x1B) // DVD+R
                id.plusMedia[1] = id.plusMedia[3] = true;
        }
        if (!mmc)
            id.plusMedia[2] = id.plusMedia[3] = false;
    }
    if (burn_drive_get_drive_role(m_drive) != 1) {
        // A pseudo-drive takes whatever it is given: it writes every medium a burner would.
        for (int i : {6, 7, 8, 9})
            id.media[i] = true;
        id.plusMedia[2] = id.plusMedia[3] = true;
    }
    return id;
}

// libburn loads the tray only as part of a grab, so a grabbed drive has to be let go first. The
// inner scope ends the lock before EnsureGrabbed takes it.
bool BurnDrive::Load(LibraryError* error) {
    if (m_grabbed) {
        std::lock_guard guard(DriveListLock());
        burn_drive_release(m_drive, 0);
        m_grabbed = false;
    }
    return EnsureGrabbed(true, error);
}

// The tray opens as part of the release. A drive that is already released is left alone and still
// counts as success. The next operation grabs it again.
bool BurnDrive::Eject(LibraryError*) {
    std::lock_guard guard(DriveListLock());
    if (m_grabbed)
        burn_drive_release(m_drive, 1);
    m_grabbed = false;
    return true;
}

bool BurnDrive::TestUnitReady(LibraryError* error) {
    if (!EnsureGrabbed(false, error))
        return false;
    const auto status = burn_disc_get_status(m_drive);
    if (status == BURN_DISC_EMPTY || status == BURN_DISC_UNREADY) {
        // libburn reports this as a status, not as a failed command, so no sense data arrives and
        // the key is set by hand.
        m_senseKey = 2; // NOT READY
        *error = MakeError(8, status == BURN_DISC_EMPTY ? "No disc in the drive" : "The disc is not ready");
        return false;
    }
    return true;
}

// Blocks until the drive is idle and returns false only if a cancel was sent. It says nothing
// about whether the operation worked; callers ask burn_drive_wrote_well for that.
bool BurnDrive::WaitIdle(const BurnProgress& progress, const std::atomic<bool>* cancel) {
    bool cancelled = false;
    burn_progress p{};
    // libburn starts its worker before the status leaves idle; wait for it to get going.
    for (int i = 0; i < 50 && burn_drive_get_status(m_drive, nullptr) == BURN_DRIVE_SPAWNING; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (burn_drive_get_status(m_drive, &p) != BURN_DRIVE_IDLE) {
        // The cancel is sent once, and polling goes on until libburn has wound down, so the caller
        // can free what the worker was using.
        if (cancel && cancel->load() && !cancelled) {
            burn_drive_cancel(m_drive);
            cancelled = true;
        }
        // Sectors are turned into bytes: sector 1000 of 5000 is reported as 2048000 of 10240000.
        // Nothing is reported while the total is unknown.
        if (progress && p.sectors > 0)
            progress(std::uint64_t(p.sectors) * 2048, std::uint64_t(std::max(0, p.sector)) * 2048);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return !cancelled;
}

// Succeeds at once on a disc that is already blank. The erase runs in libburn's worker, so its
// result is checked after WaitIdle, both by the write outcome and by the disc's new status.
bool BurnDrive::Blank(bool quick, LibraryError* error) {
    if (!EnsureGrabbed(false, error))
        return false;
    if (burn_drive_get_drive_role(m_drive) != 1)
        return BlankPseudoDrive(error);
    const auto status = burn_disc_get_status(m_drive);
    if (status == BURN_DISC_BLANK)
        return true;
    if (!burn_disc_erasable(m_drive) || (status != BURN_DISC_FULL && status != BURN_DISC_APPENDABLE)) {
        *error = Failure("The disc can't be erased");
        // A system error keeps its own exception type; the general one is replaced by the more
        // specific 2.
        if (error->exception == kExceptionGeneral)
            error->exception = 2;
        return false;
    }
    int ignored = 0;
    // Leftover messages would otherwise be quoted as the reason if this erase fails.
    TakeMessages(&ignored);
    burn_disc_erase(m_drive, quick ? 1 : 0);
    WaitIdle(nullptr, nullptr);
    if (burn_drive_wrote_well(m_drive) != 1 || burn_disc_get_status(m_drive) != BURN_DISC_BLANK) {
        *error = Failure("Erasing the disc failed");
        return false;
    }
    return true;
}

// libburn does not blank pseudo-drives; a file holding a "disc" is blanked by emptying it, which
// is what an erased disc looks like to libburn when it next opens the drive.
bool BurnDrive::BlankPseudoDrive(LibraryError* error) {
    const std::string path = PseudoDrivePath(m_address);
    struct stat st {};
    // A file that does not exist yet already counts as a blank disc, as in ReadDiscState. After
    // other stat failures st is still zeroed, so the check for a regular file refuses them.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return true;
    if (!S_ISREG(st.st_mode)) {
        *error = MakeError(9, "Only pseudo-drives that are regular files can be erased");
        return false;
    }
    {
        // libburn must let go of the file before it is emptied, and grab it again afterwards to
        // see it as blank. The block ends the lock before EnsureGrabbed needs it.
        std::lock_guard guard(DriveListLock());
        burn_drive_release(m_drive, 0);
        m_grabbed = false;
    }
    if (::truncate(path.c_str(), 0) != 0) {
        *error = MakeSystemError(errno, "Can't erase '" + path + "'");
        return false;
    }
    return EnsureGrabbed(false, error);
}

bool BurnDrive::SetSpeeds(std::uint32_t readSpeed, std::uint32_t writeSpeed, LibraryError* error) {
    if (!EnsureGrabbed(false, error))
        return false;
    // Capped so that the conversion to int can't turn negative: 0xFFFFFFFF becomes 0x7FFFFFFF
    // instead of -1. The values are kept for GetSpeeds.
    m_readSpeed = int(std::min<std::uint32_t>(readSpeed, 0x7FFFFFFF));
    m_writeSpeed = int(std::min<std::uint32_t>(writeSpeed, 0x7FFFFFFF));
    burn_drive_set_speed(m_drive, m_readSpeed, m_writeSpeed);
    return true;
}

bool BurnDrive::GetSpeeds(DriveSpeeds* speeds, LibraryError* error) {
    if (!EnsureGrabbed(false, error))
        return false;
    speeds->maximumRead = std::uint32_t(std::max(0, burn_drive_get_read_speed(m_drive)));
    speeds->maximumWrite = std::uint32_t(std::max(0, burn_drive_get_write_speed(m_drive)));
    // libburn does not report the speed in effect; the one asked for, capped, is the best guess.
    auto current = [](int asked, std::uint32_t maximum) {
        // With a maximum of 5540, asking for 11080 reports 5540, asking for 2770 reports 2770, and
        // no request (0) reports the maximum.
        return asked > 0 ? std::min(std::uint32_t(asked), maximum) : maximum;
    };
    speeds->currentRead = current(m_readSpeed, speeds->maximumRead);
    speeds->currentWrite = current(m_writeSpeed, speeds->maximumWrite);
    return true;
}

// Returns the MMC profile number, such as 0x1A for DVD+RW, or 0 when the drive can't be grabbed;
// the reason is dropped.
std::int32_t BurnDrive::DiscType() {
    LibraryError ignored;
    if (!EnsureGrabbed(false, &ignored))
        return 0;
    int profile = 0;
    char name[80] = {};
    burn_disc_get_profile(m_drive, &profile, name);
    return profile;
}

bool BurnDrive::GetUnderrunProtection(bool* enabled, bool* supported, LibraryError* error) {
    if (!EnsureGrabbed(false, error))
        return false;
    // Throwaway options, made only to see whether libburn accepts the setting for this drive.
    std::unique_ptr<burn_write_opts, WriteOptsFree> opts(burn_write_opts_new(m_drive));
    if (!opts) {
        *error = MakeError(kExceptionNoMemory, "Memory allocation failed");
        return false;
    }
    *supported = burn_write_opts_set_underrun_proof(opts.get(), 1) == 1;
    *enabled = *supported && m_underrunProtection;
    return true;
}

bool BurnDrive::SetUnderrunProtection(bool enable, LibraryError* error) {
    if (!EnsureGrabbed(false, error))
        return false;
    // Only remembered for GetUnderrunProtection; WriteTrack goes by the BurnOptions it is given.
    m_underrunProtection = enable;
    return true;
}

// Describes the disc in MMC terms. Fields that don't apply keep their defaults: a full disc on a
// real drive has no valid track and 0 free blocks.
bool BurnDrive::ReadDiscState(DiscState* state, LibraryError* error) {
    if (!EnsureGrabbed(false, error))
        return false;
    const auto status = burn_disc_get_status(m_drive);
    if (status == BURN_DISC_EMPTY || status == BURN_DISC_UNREADY) {
        m_senseKey = 2;
        *error = MakeError(8, "No disc in the drive");
        return false;
    }
    *state = {};
    std::unique_ptr<burn_write_opts, WriteOptsFree> opts(burn_write_opts_new(m_drive));
    if (!opts) {
        *error = MakeError(kExceptionNoMemory, "Memory allocation failed");
        return false;
    }
    const off_t space = burn_disc_available_space(m_drive, opts.get());
    // Bytes become 2048-byte blocks, capped to fit 32 bits: 4700372992 bytes are 2295104 blocks.
    const std::int32_t freeBlocks = std::int32_t(std::min<off_t>(space / 2048, 0x7FFFFFFF));
    if (burn_drive_get_drive_role(m_drive) != 1) {
        // libburn sees every file as overwritable blank media. To the automation objects a
        // pseudo-drive is a write-once disc instead: blank while its file is empty, complete
        // once written, and erasable by emptying the file.
        // A pipe or a device that only takes a stream is blank each time it is written.
        const std::string path = PseudoDrivePath(m_address);
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        // A missing file counts as regular, because the first write will create it.
        const bool regular = !exists || S_ISREG(st.st_mode);
        const bool empty = !exists || !regular || st.st_size == 0;
        state->blank = empty;
        state->erasable = regular;
        state->discStatus = empty ? 0 : 2;
        state->lastSessionStatus = empty ? 0 : 3;
        state->trackValid = empty;
        state->trackNumber = 1;
        state->nextWritableAddress = 0;
        state->freeBlocks = freeBlocks;
        // The capacity can only lower the figure: 734003200 bytes allow 358400 blocks, but a file
        // system with less room than that still sets the limit.
        if (const std::uint64_t capacity = PseudoDriveCapacity(m_address); capacity > 0)
            state->freeBlocks =
                std::int32_t(std::min<std::uint64_t>(std::uint64_t(freeBlocks), capacity / 2048));
        return true;
    }
    state->blank = status == BURN_DISC_BLANK;
    state->erasable = burn_disc_erasable(m_drive) != 0;
    state->discStatus = status == BURN_DISC_BLANK        ? 0
                        : status == BURN_DISC_APPENDABLE ? 1
                        : status == BURN_DISC_FULL       ? 2
                                                         : 3;
    state->lastSessionStatus = status == BURN_DISC_BLANK ? 0 : status == BURN_DISC_APPENDABLE ? 1 : 3;
    int lba = 0, nwa = 0;
    // Overwritable media (DVD-RAM, DVD+RW) have no next writable address (result 0) but take
    // a track at the start.
    if ((status == BURN_DISC_BLANK || status == BURN_DISC_APPENDABLE) &&
        burn_disc_track_lba_nwa(m_drive, opts.get(), 0, &lba, &nwa) >= 0) {
        state->trackValid = true;
        state->nextWritableAddress = nwa;
        state->freeBlocks = freeBlocks;
        // The next track's number is one more than the tracks on the disc: sessions with 1 and 2
        // tracks give 4. Where libburn has no contents to show, as on a blank disc, it is 1.
        int tracks = 0;
        if (burn_disc* disc = burn_drive_get_disc(m_drive)) {
            int sessions = 0;
            burn_session** list = burn_disc_get_sessions(disc, &sessions);
            for (int s = 0; s < sessions; ++s) {
                int n = 0;
                burn_session_get_tracks(list[s], &n);
                tracks += n;
            }
            // burn_drive_get_disc hands out a reference of our own, which must be given back.
            burn_disc_free(disc);
        }
        state->trackNumber = tracks + 1;
    }
    return true;
}

// Builds disc, session, track and source, lets libburn check the plan, then starts the worker and
// blocks until it is done. The drive is already idle when the result is judged.
bool BurnDrive::WriteTrack(const ImageSource& image, const BurnOptions& options, const BurnProgress& progress,
                           const std::atomic<bool>* cancel, LibraryError* error) {
    if (!EnsureGrabbed(false, error))
        return false;
    int ignored = 0;
    TakeMessages(&ignored);
    // An aliasing pointer that owns nothing: the image belongs to the caller and must outlive this
    // call.
    std::shared_ptr<const ImageSource> keep(std::shared_ptr<const ImageSource>{}, &image);
    auto source = MakeSource(keep, error);
    if (!source)
        return false;
    std::unique_ptr<burn_disc, DiscFree> disc(burn_disc_create());
    std::unique_ptr<burn_session, SessionFree> session(burn_session_create());
    std::unique_ptr<burn_track, TrackFree> track(burn_track_create());
    std::unique_ptr<burn_write_opts, WriteOptsFree> opts(burn_write_opts_new(m_drive));
    if (!disc || !session || !track || !opts) {
        *error = MakeError(kExceptionNoMemory, "Memory allocation failed");
        return false;
    }
    // No offset and no tail, but the last sector is filled up with zeros: 5000 bytes take three
    // sectors, the third ending in 1144 zero bytes.
    burn_track_define_data(track.get(), 0, 0, 1, BURN_MODE1);
    if (burn_track_set_source(track.get(), source.get()) != BURN_SOURCE_OK) {
        *error = Failure("Can't attach the image to the track");
        return false;
    }
    burn_session_add_track(session.get(), track.get(), BURN_POS_END);
    burn_disc_add_session(disc.get(), session.get(), BURN_POS_END);
    burn_write_opts_set_write_type(opts.get(), BURN_WRITE_TAO, BURN_BLOCK_MODE1);
    burn_write_opts_set_simulate(opts.get(), options.testWrite ? 1 : 0);
    burn_write_opts_set_underrun_proof(opts.get(), options.underrunProtection ? 1 : 0);
    burn_write_opts_set_multi(opts.get(), options.nextSessionAllowed ? 1 : 0);
    // Filling a pseudo-drive's file to the size of its file system would be absurd, so padding
    // applies to real media only.
    burn_write_opts_set_fillup(opts.get(),
                               options.padding && burn_drive_get_drive_role(m_drive) == 1 ? 1 : 0);
    char reasons[BURN_REASONS_LEN] = {};
    if (burn_precheck_write(opts.get(), disc.get(), reasons, 0) <= 0) {
        // Some media take no TAO; let libburn choose the write type they do take.
        if (burn_write_opts_auto_write_type(opts.get(), disc.get(), reasons, 0) == BURN_WRITE_NONE) {
            *error = MakeError(2, std::string("The disc can't take this track: ") + reasons);
            return false;
        }
    }
    burn_disc_write(opts.get(), disc.get());
    const bool finished = WaitIdle(progress, cancel);
    // Checked first, because a cancelled write would also look like a failed one below.
    if (!finished) {
        *error = MakeError(kExceptionUserInteraction, "Cancelled");
        return false;
    }
    // Still valid because our own reference keeps the source alive. A read error is the real cause
    // of a failed burn, so it goes ahead of libburn's verdict.
    const auto* data = static_cast<SourceData*>(source->data);
    if (data->error.exception != kExceptionNone) {
        *error = data->error;
        return false;
    }
    if (burn_drive_wrote_well(m_drive) != 1) {
        *error = Failure("Writing the track failed");
        return false;
    }
    // Polling can miss the last sectors, so a final report brings the progress to its full total.
    if (progress)
        progress(image.SizeInBytes(), image.SizeInBytes());
    return true;
}

bool BurnDrive::WriteTrackFromFile(const std::string& path, const BurnOptions& options,
                                   const BurnProgress& progress, const std::atomic<bool>* cancel,
                                   LibraryError* error) {
    // The shared pointer lives until WriteTrack returns, which the borrowed reference there relies
    // on.
    const auto image = FileImage(path, error);
    if (!image)
        return false;
    return WriteTrack(*image, options, progress, cancel, error);
}

} // namespace discwright
