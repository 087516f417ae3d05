// Text put into the HTML pages the tools write (the start page, an export's index, a served
// folder's listing).
#pragma once

#include <string>

// Text made safe inside HTML text and quoted attribute values.
std::string EscapeHtml(const std::string& text);
