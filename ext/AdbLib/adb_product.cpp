// Product output directory lookup and its process-wide value.
#include "AdbLib/adb_product.h"
#include "AdbLib/device_services.h"
#include "adb/adb_utils.h"

#include <cstdlib>
#include <mutex>

namespace {
// Resolves a product name to a directory and separately holds one process-wide path. The lookup
// touches no shared state and does not store its result; the caller passes it to the setter.
std::mutex g_product_mutex;
std::string gProductOutPath;
}  // namespace

std::string find_product_out_path(const std::string& name)
{
    if (name.empty())
        return std::string();
    // In /src, "out/x" gives "/src/out/x". Whether the directory exists is not checked.
    if (name.find('/') != std::string::npos) {
        if (adb_is_absolute_host_path(name.c_str()))
            return name;
        std::string cwd;
        return getcwd(&cwd) ? cwd + "/" + name : std::string();
    }
    const char* top = getenv("ANDROID_BUILD_TOP");
    if (top == nullptr || *top == '\0')
        return std::string();
    return std::string(top) + "/out/target/product/" + name;
}

void set_product_out_path(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_product_mutex);
    gProductOutPath = path;
}

std::string get_product_out_path()
{
    // The copy is made under the lock, so a concurrent set cannot disturb it.
    std::lock_guard<std::mutex> lock(g_product_mutex);
    return gProductOutPath;
}
