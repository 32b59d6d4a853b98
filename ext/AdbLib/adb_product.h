// The product output directory that "sync" copies from. Safe for concurrent use.
#pragma once

#include <string>

// Absolute path of a product: a name holding "/" is a path (relative to the working directory),
// any other name lies under $ANDROID_BUILD_TOP/out/target/product/; empty when it cannot be resolved.
std::string find_product_out_path(const std::string& name);

void set_product_out_path(const std::string& path);
std::string get_product_out_path();
