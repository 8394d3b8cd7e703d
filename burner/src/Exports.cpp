// The module's C entry points. There is no registration on this platform: objects are created
// through DllGetClassObject's class factories or directly with CreateInstance.
#include "ComBase.h"

namespace discwright {
namespace {

std::atomic<long> g_locks{0};

} // namespace
// The specialization has to sit in the named namespace, outside the unnamed one, because a
// template can only be specialized in a namespace that encloses it.
template <> const IID& IidOf<IClassFactory>() {
    return IID_IClassFactory;
}
namespace {

class ClassFactory final : public ComObject<IClassFactory> {
public:
    explicit ClassFactory(const CLSID& clsid) : m_clsid(clsid) {}
    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The qualified name picks the namespace function; unqualified, it would find this member.
        return discwright::CreateInstance(m_clsid, iid, object);
    }
    HRESULT LockServer(std::int32_t lock) override {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }

private:
    CLSID m_clsid;
};

} // namespace
} // namespace discwright

using namespace discwright;

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID* clsid,
                                                                            const IID* iid, void** object) {
    // C callers can't handle a C++ exception, so whatever is thrown inside becomes E_FAIL.
    try {
        if (!clsid || !iid || !object)
            return E_POINTER;
        *object = nullptr;
        // An unknown class is refused here, before a factory exists, so a caller learns of it now
        // and not at CreateInstance.
        bool known = false;
        for (const auto& c : Classes())
            known = known || *c.clsid == *clsid;
        if (!known)
            return CLASS_E_CLASSNOTAVAILABLE;
        auto factory = MakeObject<ClassFactory>(*clsid);
        if (!factory)
            return E_OUTOFMEMORY;
        return factory->QueryInterface(*iid, object);
    } catch (...) {
        return E_FAIL;
    }
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
    // Both counts must be zero: a client may hold LockServer with no object alive, and the code
    // must stay loaded for either.
    return LiveObjects().load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT
DiscwrightCreateInstance(const char* progId, const IID* iid, void** object) {
    try {
        if (!progId || !iid)
            return E_POINTER;
        return discwright::CreateInstance(std::string_view(progId), *iid, object);
    } catch (...) {
        return E_FAIL;
    }
}
