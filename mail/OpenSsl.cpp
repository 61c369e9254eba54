#include "mail/OpenSsl.h"

#include <type_traits>

#include <dlfcn.h>

namespace {

// The library of the OpenSSL major version whose headers the channel is built with.
static_assert(OPENSSL_VERSION_MAJOR == 3);
constexpr const char *libraryName = "libssl.so.3";

struct Loaded {
    OpenSsl functions;
    bool complete = false;
    std::string failure;
};

const Loaded &loaded()
{
    static const Loaded once = [] {
        Loaded result;
        void *library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char *error = ::dlerror();
            result.failure = error ? error : std::string(libraryName) + " cannot be loaded";
            return result;
        }
        // A symbol of the library or of the libcrypto it depends on.
        const auto resolve = [&](auto &pointer, const char *name) {
            pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(::dlsym(library, name));
            if (!pointer && result.failure.empty())
                result.failure = std::string(libraryName) + " lacks " + name;
        };
#define VORPA_OPENSSL_RESOLVE(name) resolve(result.functions.name, #name);
        VORPA_OPENSSL_FUNCTIONS(VORPA_OPENSSL_RESOLVE)
#undef VORPA_OPENSSL_RESOLVE
        result.complete = result.failure.empty();
        return result;
    }();
    return once;
}

} // namespace

const OpenSsl *openSsl()
{
    return loaded().complete ? &loaded().functions : nullptr;
}

const std::string &openSslFailure()
{
    return loaded().failure;
}
