#pragma once
// The environment a child starts with: this process's entries, each "NAME=value", with the changes of its
// setting on top. One template serves the narrow entries of POSIX and the wide ones of Windows; how two
// names compare is the caller's, since only Windows ignores their case.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::platform {

// The name of an entry: what comes before its "=", or the whole entry without one. An entry that begins
// with "=", as Windows keeps one per drive ("=C:=C:\dir"), is named up to its second "=" ("=C:"), a name
// no change can have.
template <typename Char>
std::basic_string_view<Char> environmentEntryName(std::basic_string_view<Char> entry) {
  return entry.substr(0, entry.find(Char('='), 1));
}

// `entries` with each change set in turn. The first entry whose name `sameName(entryName, changeName)`
// matches becomes NAME=value in its place, spelt as the change spells the name, and any later entry of
// that name goes, so that the child finds a single value; a name no entry has is added at the end.
template <typename String, typename SameName>
std::vector<String> environmentWithChanges(std::vector<String> entries,
                                           const std::vector<std::pair<String, String>>& changes,
                                           const SameName& sameName) {
  using View = std::basic_string_view<typename String::value_type>;
  for (const auto& [name, value] : changes) {
    const auto named = [&](const String& entry) {
      return sameName(environmentEntryName(View(entry)), View(name));
    };
    String changed = name;
    changed += typename String::value_type('=');
    changed += value;
    const auto first = std::find_if(entries.begin(), entries.end(), named);
    if (first == entries.end()) {
      entries.push_back(std::move(changed));
      continue;
    }
    *first = std::move(changed);
    entries.erase(std::remove_if(first + 1, entries.end(), named), entries.end());
  }
  return entries;
}

}  // namespace tarnwick::platform
