#pragma once
// What the plug-in's result codes mean, for the one-line error messages of the tools.
#include <string_view>

namespace flvhost {

std::string_view DescribeResult(int result);

}  // namespace flvhost
