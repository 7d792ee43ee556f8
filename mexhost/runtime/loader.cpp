// Finding a plug-in NAME.mexa64 on a search path and resolving its entry point.
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <map>

#include "mexhost/host.h"

namespace mexhost {
namespace {

// A function name is an identifier, so it can never reach outside the directories searched.
bool is_function_name(const std::string& name) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// Loaded plug-ins stay loaded, as the host keeps them between calls; keyed by file.
std::map<std::string, MexFunction>& loaded() {
    static std::map<std::string, MexFunction> functions;
    return functions;
}

}  // namespace

MexFunction find_function(const std::string& name, const std::vector<std::string>& search_path, std::string* error) {
    if (!is_function_name(name)) {
        *error = "'" + name + "' is not a valid function name";
        return nullptr;
    }
    for (const std::string& directory : search_path) {
        const std::string file = (directory.empty() ? std::string(".") : directory) + "/" + name + ".mexa64";
        if (::access(file.c_str(), R_OK) != 0) continue;
        auto known = loaded().find(file);
        if (known != loaded().end()) return known->second;
        void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* reason = ::dlerror();
            *error = file + ": cannot load: " + (reason ? reason : "unknown reason");
            return nullptr;
        }
        void* symbol = ::dlsym(library, "mexFunction");
        if (!symbol) {
            ::dlclose(library);
            *error = file + ": no mexFunction entry point";
            return nullptr;
        }
        auto function = reinterpret_cast<MexFunction>(symbol);
        loaded().emplace(file, function);
        return function;
    }
    *error = "Undefined function '" + name + "'";
    return nullptr;
}

}  // namespace mexhost
