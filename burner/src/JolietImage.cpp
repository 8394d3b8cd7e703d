// CJolietImage, CNode, CNodeDateTime: an ISO 9660 image with Joliet names, over libisofs.
#include "ComBase.h"
#include "ImageSave.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
// This unit uses libisofs alone, so it takes libisofs' own copy of the stream interface.
#define LIBISOFS_WITHOUT_LIBBURN
#include <libisofs/libisofs.h>
#include <map>
#include <mutex>

namespace discwright {
namespace {

constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeHidden = 0x02;
constexpr std::uint32_t kAttributeDirectory = 0x10;
// Used alone, when an item is neither a folder, read-only nor hidden.
constexpr std::uint32_t kAttributeNormal = 0x80;

// libisofs, started while any Joliet image lives.
class IsoLibrary {
public:
    // The first caller starts libisofs; later ones share that instance through the weak pointer.
    // When the last image state lets go, the destructor runs iso_finish, and the next Acquire
    // starts the library afresh. The static mutex keeps two first callers from both starting it.
    static std::shared_ptr<IsoLibrary> Acquire() {
        static std::mutex lock;
        static std::weak_ptr<IsoLibrary> current;
        std::lock_guard guard(lock);
        if (auto running = current.lock())
            return running;
        if (iso_init() < 0)
            return nullptr;
        // With both severities at NEVER libisofs neither queues nor prints messages; failures are
        // told by return codes, which IsoMessage turns into text.
        iso_set_msgs_severities(const_cast<char*>("NEVER"), const_cast<char*>("NEVER"),
                                const_cast<char*>("discwright"));
        // Names come in as UTF-8 whatever the process locale says.
        iso_set_local_charset(const_cast<char*>("UTF-8"), 0);
        std::shared_ptr<IsoLibrary> library(new IsoLibrary);
        current = library;
        return library;
    }
    ~IsoLibrary() { iso_finish(); }

private:
    IsoLibrary() = default;
};

struct ImageUnref {
    void operator()(IsoImage* i) const { iso_image_unref(i); }
};
struct OptsFree {
    void operator()(IsoWriteOpts* o) const { iso_write_opts_free(o); }
};
struct NodeUnref {
    void operator()(IsoNode* n) const { iso_node_unref(n); }
};
using NodeRef = std::unique_ptr<IsoNode, NodeUnref>;
// libisofs makes the root its own parent.
bool IsRoot(IsoNode* node) {
    // The casts between IsoNode and IsoDir here and below work because a libisofs directory begins
    // with its node part.
    return reinterpret_cast<IsoNode*>(iso_node_get_parent(node)) == node;
}

// Turns a borrowed pointer into an owned one. Tree functions of libisofs hand out pointers without
// adding a reference, so a node kept beyond the lock has to pass through here.
NodeRef Ref(IsoNode* node) {
    if (node)
        iso_node_ref(node);
    return NodeRef(node);
}

// What the image and all its nodes share: the tree, the lock, the error text.
struct JolietState {
    // Must stay ahead of image: members are destroyed in reverse order, and the image has to be
    // released before iso_finish runs.
    std::shared_ptr<IsoLibrary> library;
    // Recursive because SaveImageToFile holds it for the whole save while OpenReader takes it
    // again, and a progress callback may call back into the image or its nodes on the same thread.
    std::recursive_mutex lock;
    std::unique_ptr<IsoImage, ImageUnref> image;
    std::map<const IsoNode*, std::string> sources; // folders added from disk
    // Separate from lock so that the error text can be read while a save holds the other one.
    std::mutex textLock;
    std::string errorText;
    bool built = false;
    std::uint64_t size = 0;
    std::uint32_t startingLba = 0;
    // Atomic, since Cancel sets it without taking lock.
    std::atomic<bool> cancel{false};

    void SetErrorText(const std::string& text) {
        std::lock_guard guard(textLock);
        errorText = text;
    }
    std::string ErrorText() {
        std::lock_guard guard(textLock);
        return errorText;
    }
};

std::string IsoMessage(int code) {
    const char* text = iso_error_to_msg(code);
    return text ? text : "libisofs error";
}

// Takes over the one reference on a burn_source that libisofs returns and reads it as a plain byte
// stream. Build uses it for its destructor alone, to stop a writer it doesn't want to read.
class StreamReader final : public ImageReader {
public:
    explicit StreamReader(burn_source* source) : m_source(source) {}
    ~StreamReader() override {
        // A stream not read to its end may still have a writer at work, which must be told to stop
        // before its data is freed.
        if (!m_ended && m_source->cancel)
            m_source->cancel(m_source);
        // Does by hand what burn_source_free does in libburn, which this unit doesn't use: the
        // callback frees the inner data, then the struct itself goes.
        if (--m_source->refcount < 1) {
            m_source->free_data(m_source);
            std::free(m_source);
        }
    }
    bool Read(std::uint8_t* buffer, std::size_t length, std::size_t* got, LibraryError* error) override {
        *got = 0;
        while (length > 0) {
            // read_xt may deliver less than asked, so the loop runs until length is used up. The
            // cap of 1 MiB keeps the conversion to int in range; a 64 KiB request passes
            // unchanged.
            const int n = m_source->read_xt(m_source, buffer, int(std::min<std::size_t>(length, 1 << 20)));
            if (n < 0) {
                *error = MakeError(kExceptionGeneral, "libisofs could not produce the image");
                return false;
            }
            // The end of the stream is no error: the result is true with a short count, and the
            // caller must compare got with what it asked for.
            if (n == 0) {
                m_ended = true;
                break;
            }
            buffer += n;
            length -= std::size_t(n);
            *got += std::size_t(n);
        }
        return true;
    }

private:
    burn_source* m_source;
    bool m_ended = false;
};

// The image as the save loop and the drives see it. Each reader runs libisofs' writer anew.
class JolietSource final : public ImageSource {
public:
    explicit JolietSource(std::shared_ptr<JolietState> state) : m_state(std::move(state)) {}
    std::uint64_t SizeInBytes() const override { return m_state->built ? m_state->size : 0; }
    std::unique_ptr<ImageReader> OpenReader(LibraryError* error) const override {
        // The lock covers the start of the writer, so the tree isn't changed by a node method
        // while libisofs lays it out.
        std::lock_guard guard(m_state->lock);
        if (!m_state->built) {
            *error = MakeError(kExceptionInvalidState, "Image is not built");
            return nullptr;
        }
        burn_source* source = nullptr;
        const int rc = Start(*m_state, &source);
        if (rc < 0) {
            *error = MakeError(kExceptionGeneral, IsoMessage(rc));
            return nullptr;
        }
        return std::make_unique<StreamReader>(source);
    }

    // Shared by Build and OpenReader so both use equal options; the size measured by Build would
    // not fit the stream if they differed. On a negative result source is not to be used.
    static int Start(JolietState& state, burn_source** source) {
        IsoWriteOpts* raw = nullptr;
        int rc = iso_write_opts_new(&raw, 0);
        if (rc < 0)
            return rc;
        std::unique_ptr<IsoWriteOpts, OptsFree> opts(raw);
        iso_write_opts_set_iso_level(opts.get(), 2);
        iso_write_opts_set_joliet(opts.get(), 1);
        iso_write_opts_set_joliet_long_names(opts.get(), 1);
        // Block addresses in the image are counted from this start, so the image must be written
        // at the same place on the disc.
        iso_write_opts_set_ms_block(opts.get(), state.startingLba);
        return iso_image_create_burn_source(state.image.get(), opts.get(), source);
    }

private:
    std::shared_ptr<JolietState> m_state;
};

class NodeDateTime final : public ComObject<INodeDateTime> {
public:
    // Made without a time, all fields are zero, which the getters report as year 1900, month 1,
    // day 0.
    explicit NodeDateTime(const std::tm& tm = {}) : m_tm(tm) {}
    HRESULT get_Year(std::uint16_t* v) override {
        // tm_year counts from 1900 and tm_mon from 0: stored 124 and 0 read as 2024 and 1.
        return Give(v, std::uint16_t(m_tm.tm_year + 1900), "CNodeDateTime::get_Year");
    }
    HRESULT get_Month(std::int16_t* v) override {
        return Give(v, std::int16_t(m_tm.tm_mon + 1), "CNodeDateTime::get_Month");
    }
    HRESULT get_Day(std::uint16_t* v) override {
        return Give(v, std::uint16_t(m_tm.tm_mday), "CNodeDateTime::get_Day");
    }
    HRESULT get_Hour(std::uint16_t* v) override {
        return Give(v, std::uint16_t(m_tm.tm_hour), "CNodeDateTime::get_Hour");
    }
    HRESULT get_Minute(std::uint16_t* v) override {
        return Give(v, std::uint16_t(m_tm.tm_min), "CNodeDateTime::get_Minute");
    }
    HRESULT get_Second(std::uint16_t* v) override {
        return Give(v, std::uint16_t(m_tm.tm_sec), "CNodeDateTime::get_Second");
    }

private:
    std::tm m_tm;
};

class JolietImage;

class Node final : public ComObject<INode> {
public:
    // Holding the image object keeps it alive as long as a node is in use, even if the client has
    // released it. The node pointer comes in borrowed and gets its own reference through Ref.
    Node(ComPtr<IJolietImage> image, std::shared_ptr<JolietState> state, IsoNode* node)
        : m_image(std::move(image)), m_state(std::move(state)), m_node(Ref(node)) {}
    Node() = default;

    HRESULT get_Parent(INode** value) override {
        // The root is reported as having no parent, so a client climbing upwards stops instead of
        // meeting the root again and again.
        return Related(value, "Parent", [](IsoNode* n) -> IsoNode* {
            return IsRoot(n) ? nullptr : reinterpret_cast<IsoNode*>(iso_node_get_parent(n));
        });
    }
    HRESULT get_FirstKid(INode** value) override {
        return Related(value, "FirstKid", [](IsoNode* n) -> IsoNode* {
            if (iso_node_get_type(n) != LIBISO_DIR)
                return nullptr;
            return FirstChild(reinterpret_cast<IsoDir*>(n));
        });
    }
    HRESULT get_NextKid(INode** value) override {
        // The position isn't remembered between calls, so the parent's children are walked from
        // the start each time, and listing a folder of n items this way takes about n * n / 2
        // steps. The root must be turned away first, as its parent is itself and its own children
        // would be searched.
        return Related(value, "NextKid", [](IsoNode* n) -> IsoNode* {
            IsoDir* parent = iso_node_get_parent(n);
            if (!parent || IsRoot(n))
                return nullptr;
            IsoDirIter* iter = nullptr;
            if (iso_dir_get_children(parent, &iter) < 0)
                return nullptr;
            IsoNode *child = nullptr, *next = nullptr;
            bool found = false;
            while (iso_dir_iter_next(iter, &child) == 1) {
                // Tested before found is updated, so it is the child after the match that is
                // taken: with a, b, c and this node at b, the third pass stores c. For c the walk
                // ends and next stays null.
                if (found) {
                    next = child;
                    break;
                }
                found = child == n;
            }
            iso_dir_iter_free(iter);
            return next;
        });
    }
    HRESULT get_FileSystemImage(IUnknown** value) override {
        DW_CHECK_OUT(value, "CNode::get_FileSystemImage");
        *value = m_image.Get();
        if (*value)
            (*value)->AddRef();
        return S_OK;
    }
    HRESULT Remove() override {
        if (!m_state)
            return E_FAIL;
        std::lock_guard guard(m_state->lock);
        IsoNode* node = m_node.get();
        IsoDir* parent = node ? iso_node_get_parent(node) : nullptr;
        // The root can't be removed. The take is the last condition, so it runs only once the
        // others have passed; it unlinks the node from its folder.
        if (!node || !parent || IsRoot(node) || iso_node_take(node) < 0) {
            m_state->SetErrorText("Error occured when deleting the Node object");
            return E_FAIL;
        }
        // iso_node_take handed us the tree's reference.
        iso_node_unref(node);
        // The node's address is the key, so the entry goes while m_node still holds the memory;
        // later the address might belong to a new node.
        m_state->sources.erase(node);
        // From here on Alive() is false, and members that need the item answer through Detached().
        m_node.reset();
        return S_OK;
    }
    HRESULT get_FileSizeInBytes(std::uint64_t* value) override {
        DW_CHECK_OUT(value, "CNode::get_FileSizeInBytes");
        if (!Alive())
            return Detached();
        std::lock_guard guard(m_state->lock);
        *value = iso_node_get_type(m_node.get()) == LIBISO_FILE
                     ? std::uint64_t(iso_file_get_size(reinterpret_cast<IsoFile*>(m_node.get())))
                     : 0;
        return S_OK;
    }
    HRESULT get_AbsoluteName(std::string* value) override {
        DW_CHECK_OUT(value, "CNode::get_AbsoluteName");
        if (!Alive())
            return Detached();
        std::lock_guard guard(m_state->lock);
        value->clear();
        // A file's path comes from its libisofs stream, as an allocated string to be freed here. A
        // folder's comes from sources, which holds just the folders given a source path in
        // AddFolder; a subfolder picked up with them, or one made by CreateNewFolder, gives an
        // empty string.
        if (iso_node_get_type(m_node.get()) == LIBISO_FILE) {
            IsoStream* stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(m_node.get()));
            if (char* path = stream ? iso_stream_get_source_path(stream, 0) : nullptr) {
                *value = path;
                std::free(path);
            }
        } else if (const auto it = m_state->sources.find(m_node.get()); it != m_state->sources.end()) {
            *value = it->second;
        }
        return S_OK;
    }
    HRESULT get_ImageLongName(std::string* value) override {
        DW_CHECK_OUT(value, "CNode::get_ImageLongName");
        if (!Alive())
            return Detached();
        std::lock_guard guard(m_state->lock);
        const char* name = iso_node_get_name(m_node.get());
        *value = name ? name : "";
        return S_OK;
    }
    HRESULT put_ImageLongName(const std::string& value) override {
        if (!Alive())
            return Detached();
        std::lock_guard guard(m_state->lock);
        const int rc = iso_image_set_node_name(m_state->image.get(), m_node.get(), value.c_str(), 0);
        if (rc < 0)
            return Failure("CNode::put_ImageLongName", "StarBurn_ISO9660JolietFileTree_SetNames", rc);
        return S_OK;
    }
    HRESULT get_ImageShortName(std::string* value) override {
        DW_CHECK_OUT(value, "CNode::get_ImageShortName");
        if (!Alive())
            return Detached();
        std::lock_guard guard(m_state->lock);
        const char* name = iso_node_get_name(m_node.get());
        *value = ShortName(name ? name : "", iso_node_get_type(m_node.get()) == LIBISO_DIR);
        return S_OK;
    }
    HRESULT get_Attributes(std::uint32_t* value) override {
        DW_CHECK_OUT(value, "CNode::get_Attributes");
        if (!Alive())
            return Detached();
        std::lock_guard guard(m_state->lock);
        IsoNode* n = m_node.get();
        std::uint32_t attributes = iso_node_get_type(n) == LIBISO_DIR ? kAttributeDirectory : 0;
        // Read-only means that nobody has a write bit: 0444 & 0222 is 0, while 0644 & 0222 leaves
        // 0200.
        if ((iso_node_get_permissions(n) & 0222) == 0)
            attributes |= kAttributeReadOnly;
        if (iso_node_get_hidden(n) != 0)
            attributes |= kAttributeHidden;
        *value = attributes ? attributes : kAttributeNormal;
        return S_OK;
    }
    HRESULT get_DateTime(INodeDateTime** value) override {
        DW_CHECK_OUT(value, "CNode::get_DateTime");
        *value = nullptr;
        if (!Alive())
            return Detached();
        std::lock_guard guard(m_state->lock);
        const std::time_t t = iso_node_get_mtime(m_node.get());
        std::tm tm{};
        localtime_r(&t, &tm);
        auto date = MakeObject<NodeDateTime>(tm);
        if (!date)
            return E_OUTOFMEMORY;
        *value = date.Detach();
        return S_OK;
    }
    HRESULT CreateNewFolder(const std::string& folderName, INode** node) override {
        return Add(folderName, "", true, node);
    }
    HRESULT AddFolder(const std::string& folderName, const std::string& absoluteFolderName,
                      INode** node) override {
        return Add(folderName, absoluteFolderName, true, node);
    }
    HRESULT AddFile(const std::string& fileName, const std::string& absoluteFileName, INode** node) override {
        return Add(fileName, absoluteFileName, false, node);
    }

    // The returned pointer is borrowed from the tree, so use it only under the lock or pass it to
    // Ref.
    static IsoNode* FirstChild(IsoDir* dir) {
        IsoDirIter* iter = nullptr;
        if (iso_dir_get_children(dir, &iter) < 0)
            return nullptr;
        IsoNode* child = nullptr;
        if (iso_dir_iter_next(iter, &child) != 1)
            child = nullptr;
        iso_dir_iter_free(iter);
        return child;
    }

private:
    bool Alive() const { return m_state && m_node; }
    // A node whose item was removed, or one made on its own, refers to nothing.
    HRESULT Detached() {
        if (m_state)
            m_state->SetErrorText("The node was removed from its image");
        SetErrorInfo(CLSID_CNode, ExceptionText(kExceptionInvalidState));
        return FromException(kExceptionInvalidState);
    }
    HRESULT Failure(const char* member, const char* function, int rc) {
        const std::string text = IsoMessage(rc);
        Diag("\n%s(%p): %s failed, exception %ld, status %d, text '%s'\n", member, static_cast<void*>(this),
             function, long(kExceptionGeneral), rc, text.c_str());
        m_state->SetErrorText(text);
        SetErrorInfo(CLSID_CNode, ExceptionText(kExceptionGeneral));
        return FromException(kExceptionGeneral);
    }

    // Common frame of the three navigation getters. find runs under the lock and returns a
    // borrowed pointer, and the new Node takes its reference before the lock is released. No
    // relative is not an error: the result is S_FALSE with a null value, which ends a client's
    // loop.
    template <class F> HRESULT Related(INode** value, const char* what, F&& find) {
        DW_CHECK_OUT(value, "CNode::get_Related");
        *value = nullptr;
        if (!Alive())
            return Detached();
        std::lock_guard guard(m_state->lock);
        IsoNode* related = find(m_node.get());
        if (!related)
            return S_FALSE;
        auto node = MakeObject<Node>(m_image, m_state, related);
        if (!node) {
            SetErrorInfo(CLSID_CNode,
                         std::string("Could not create an instance for ") + what + " Node object");
            return E_OUTOFMEMORY;
        }
        *value = node.Detach();
        return S_OK;
    }

    HRESULT Add(const std::string& name, const std::string& source, bool folder, INode** out) {
        DW_CHECK_OUT(out, folder ? "CNode::AddFolder" : "CNode::AddFile");
        *out = nullptr;
        if (!Alive())
            return Detached();
        std::lock_guard guard(m_state->lock);
        if (iso_node_get_type(m_node.get()) != LIBISO_DIR) {
            m_state->SetErrorText("Only folders can hold other items");
            SetErrorInfo(CLSID_CNode, ExceptionText(kExceptionInvalidParameter));
            return FromException(kExceptionInvalidParameter);
        }
        auto* dir = reinterpret_cast<IsoDir*>(m_node.get());
        IsoImage* image = m_state->image.get();
        // With no name of its own, an item keeps the name of its source.
        std::string itemName = name;
        if (itemName.empty() && !source.empty()) {
            // The search starts before a trailing slash. For /home/music/ (12 characters) it
            // starts at index 10 and finds the slash at 5; the rest is music/, and dropping its
            // slash gives music.
            const auto slash = source.find_last_of('/', source.size() > 1 ? source.size() - 2 : 0);
            itemName = source.substr(slash == std::string::npos ? 0 : slash + 1);
            if (itemName.ends_with('/'))
                itemName.pop_back();
        }
        IsoNode* added = nullptr;
        int rc = 0;
        if (folder) {
            IsoDir* newDir = nullptr;
            // The folder has to exist first, because iso_tree_add_dir_rec adds the contents of
            // source and not the folder itself.
            rc = iso_image_add_new_dir(image, dir, itemName.c_str(), &newDir);
            if (rc >= 0 && !source.empty()) {
                m_state->sources[reinterpret_cast<IsoNode*>(newDir)] = source;
                rc = iso_tree_add_dir_rec(image, newDir, source.c_str());
            }
            added = reinterpret_cast<IsoNode*>(newDir);
        } else {
            rc = iso_tree_add_new_node(image, dir, itemName.c_str(), source.c_str(), &added);
        }
        if (rc < 0)
            return Failure(folder ? "CNode::AddFolder" : "CNode::AddFile",
                           "StarBurn_ISO9660JolietFileTree_Add", rc);
        if (!added) {
            m_state->SetErrorText("Node not found!");
            SetErrorInfo(CLSID_CNode, "Node not found!");
            return E_FAIL;
        }
        auto node = MakeObject<Node>(m_image, m_state, added);
        if (!node)
            return E_OUTOFMEMORY;
        *out = node.Detach();
        return S_OK;
    }

    // The 8.3 form an ISO 9660 reader without Joliet shows: upper case, d-characters.
    static std::string ShortName(const std::string& name, bool folder) {
        // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. The test against
        // 0x80 keeps out letters that the locale would count above ASCII.
        auto clean = [](const std::string& part, std::size_t limit) {
            std::string out;
            for (unsigned char c : part) {
                if (out.size() == limit)
                    break;
                out.push_back(std::isalnum(c) && c < 0x80 ? char(std::toupper(c)) : '_');
            }
            return out;
        };
        // Holiday photos.jpeg gives HOLIDAY_.JPE. A folder, or a name whose only dot comes first,
        // is taken whole: .profile gives _PROFILE.
        const auto dot = name.find_last_of('.');
        if (folder || dot == std::string::npos || dot == 0)
            return clean(name, 8);
        const std::string ext = clean(name.substr(dot + 1), 3);
        return clean(name.substr(0, dot), 8) + (ext.empty() ? "" : "." + ext);
    }

    ComPtr<IJolietImage> m_image;
    std::shared_ptr<JolietState> m_state;
    // Last, so it is destroyed first: the node reference must go back before m_state can end the
    // library.
    NodeRef m_node;
};

class JolietImage final : public ComObject<IJolietImage> {
public:
    // Kept apart from the constructor so failure can be returned as a result. m_state exists
    // before the library is started, since the failure path writes its text there.
    HRESULT Init() {
        m_state = std::make_shared<JolietState>();
        m_state->library = IsoLibrary::Acquire();
        IsoImage* image = nullptr;
        // -1 marks a library that didn't start; other negative values are libisofs codes with a
        // message of their own.
        const int rc = m_state->library ? iso_image_new("DISCWRIGHT", &image) : -1;
        if (rc < 0) {
            const std::string text = rc == -1 ? "libisofs could not be started" : IsoMessage(rc);
            Diag("\nCJolietImage(%p)::FinalConstruct(): StarBurn_ISO9660JolietFileTree_Create() failed, "
                 "exception %ld, "
                 "status 0, text '%s'\n",
                 static_cast<void*>(this), long(kExceptionGeneral), text.c_str());
            m_state->SetErrorText(text);
            SetErrorInfo(CLSID_CJolietImage, ExceptionText(kExceptionGeneral));
            return FromException(kExceptionGeneral);
        }
        m_state->image.reset(image);
        m_source = std::make_shared<JolietSource>(m_state);
        // The table holds a weak pointer; m_source is what keeps the handle valid until the
        // destructor.
        m_handle = RegisterImage(m_source);
        return S_OK;
    }
    ~JolietImage() override {
        if (m_handle)
            UnregisterImage(m_handle);
    }

    HRESULT get_Root(INode** value) override {
        DW_CHECK_OUT(value, "CJolietImage::get_Root");
        std::lock_guard guard(m_state->lock);
        auto node = MakeObject<Node>(ComPtr<IJolietImage>(this), m_state,
                                     reinterpret_cast<IsoNode*>(iso_image_get_root(m_state->image.get())));
        if (!node) {
            m_state->SetErrorText("Can't create RootNode object");
            SetErrorInfo(CLSID_CJolietImage, "Could not create an instance for Root Node object");
            return E_OUTOFMEMORY;
        }
        *value = node.Detach();
        return S_OK;
    }
    HRESULT get_ImageSizeInBytes(std::uint64_t* value) override {
        std::lock_guard guard(m_state->lock);
        if (!value)
            return E_INVALIDARG;
        *value = m_state->built ? m_state->size : 0;
        return S_OK;
    }
    HRESULT Cancel() override {
        // Takes no lock, as a save holds it to its end; the save loop sees the flag before its
        // next chunk.
        m_state->cancel = true;
        return S_OK;
    }
    HRESULT get_BootImageFile(std::string*) override { return E_NOTIMPL; }
    HRESULT put_BootImageFile(const std::string&) override { return E_NOTIMPL; }

    HRESULT Build(std::uint32_t startingLba, const std::string& volumeSetName,
                  const std::string& applicationName) override {
        std::lock_guard guard(m_state->lock);
        m_state->SetErrorText("");
        IsoImage* image = m_state->image.get();
        iso_image_set_volset_id(image, volumeSetName.c_str());
        iso_image_set_publisher_id(image, "Discwright");
        iso_image_set_application_id(image, applicationName.c_str());
        // Kept in the state because OpenReader starts the writer again later and must use the same
        // address.
        m_state->startingLba = startingLba;
        // The size is known as soon as libisofs has laid the image out; its writer is stopped again.
        burn_source* source = nullptr;
        const int rc = JolietSource::Start(*m_state, &source);
        if (rc < 0) {
            const std::string text = IsoMessage(rc);
            Diag("\nCJolietImage(%p)::Build(): StarBurn_ISO9660JolietFileTree_BuildImage() failed, exception "
                 "%ld, "
                 "status %d, text '%s'\n",
                 static_cast<void*>(this), long(kExceptionGeneral), rc, text.c_str());
            m_state->SetErrorText(text);
            SetErrorInfo(CLSID_CJolietImage, ExceptionText(kExceptionGeneral));
            return FromException(kExceptionGeneral);
        }
        // Has to be read before stop is destroyed at the end of the function, which cancels the
        // writer and frees source.
        m_state->size = std::uint64_t(source->get_size(source));
        StreamReader stop(source);
        m_state->built = true;
        return S_OK;
    }
    HRESULT get_FileSystemHandle(std::uint64_t* value) override {
        // The handle is widened as a signed 32-bit number: 5 stays 5, and a set top bit would fill
        // the upper half with ones, leaving the low 32 bits unchanged.
        return Give(value, std::uint64_t(std::int64_t(std::int32_t(m_handle))),
                    "CJolietImage::get_FileSystemHandle");
    }
    HRESULT get_ErrorMessage(std::string* value) override {
        return Give(value, m_state->ErrorText(), "CJolietImage::get_ErrorMessage");
    }
    HRESULT SaveImageToFile(const std::string& imageFileName, IStarBurnCallBack* userCallBack) override {
        std::lock_guard guard(m_state->lock);
        // A Cancel counts only for a save in progress; a request left from earlier is dropped
        // here.
        m_state->cancel = false;
        if (!m_state->built) {
            Diag("\nCJolietImage::SaveImageToFile() : Image is not built.\n");
            m_state->SetErrorText("Image was not built.");
            SetErrorInfo(CLSID_CJolietImage, "Image is not built");
            return DW_E_NOT_BUILT;
        }
        std::string text;
        const HRESULT hr =
            discwright::SaveImageToFile(*m_source, imageFileName, userCallBack, m_state->cancel,
                                        "CJolietImage", CLSID_CJolietImage, &text);
        if (Failed(hr) && !text.empty())
            m_state->SetErrorText(text);
        return hr;
    }

private:
    std::shared_ptr<JolietState> m_state;
    std::shared_ptr<JolietSource> m_source;
    std::uint32_t m_handle = 0;
};

} // namespace

HRESULT CreateJolietImageObject(IJolietImage** out) {
    auto image = MakeObject<JolietImage>();
    if (!image)
        return E_OUTOFMEMORY;
    // out is written only when Init has succeeded, so a client doesn't get a half-made image.
    const HRESULT hr = image->Init();
    if (Failed(hr))
        return hr;
    *out = image.Detach();
    return S_OK;
}

HRESULT CreateNodeObject(INode** out) {
    return CreateObject<Node>(out);
}

HRESULT CreateNodeDateTimeObject(INodeDateTime** out) {
    return CreateObject<NodeDateTime>(out);
}

} // namespace discwright
