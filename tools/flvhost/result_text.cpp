/*
 * Turns a numeric result code into a fixed English phrase with a single switch. The views point at
 * string literals, so they stay valid for the whole run and callers need not copy them. A code
 * without a case gets the default text, never an empty view.
 */
#include "result_text.h"

namespace flvhost {

std::string_view DescribeResult(int result) {
  switch (result) {
    case 0: return "success";
    case 1: return "the requested audio position lies beyond the end of the audio";
    case 2: return "the file cannot be opened, is not FLV, or a read failed";
    case 3: return "the request is not handled";
    case 4: return "out of memory";
    case 5: return "no open instance, or the frame could not be delivered or decoded";
    case 6: return "the file has neither video nor audio";
    case 11: return "the MP3 data ran out or failed to decode";
    case 30: return "unsupported video codec or stream features (the plug-in decodes neither)";
    case 99: return "no importer instance could be created";
    case 100:
    case 101: return "fixed answer";
    case 301: return "no such file type or pixel format index";
    case 400: return "plug-in description";
    default: return "unknown result";
  }
}

}  // namespace flvhost
