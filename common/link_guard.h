#pragma once

#include <string>
#include <vector>

// Links on the way to a file: a symbolic link, a junction or a mount point, anywhere from the
// drive down to the file itself. A program that runs with more rights than the users who may
// write a folder must not follow one there, or a user could point its writes at any file.
namespace link_guard {

// The first folder on the way to path, from the drive down, or path itself, that is a link;
// empty when there is none. Parts that do not exist are no links.
std::wstring FirstLinkAlong(const std::wstring& path);

// The same for several paths, in order; a folder they share is asked about once.
std::wstring FirstLinkAlong(const std::vector<std::wstring>& paths);

// True when the path itself is a link.
bool IsLink(const std::wstring& path);

// True when the file at path has more than one name (hard links): what is written into it by
// this name changes the file under every other one, wherever that is. False when no file is
// there, or it cannot be asked.
bool HasOtherNames(const std::wstring& path);

// Whether one existing path is a link. The system answers unless a test puts its own answer
// here: Wine makes no links of the Windows kind. Returns the previous query; nullptr puts the
// system's back.
using LinkQuery = bool (*)(const std::wstring& path);
LinkQuery SetLinkQuery(LinkQuery query);

} // namespace link_guard
