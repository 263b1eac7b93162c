// The user guide behind the title bar's Website entry: HTML pages in the two interface languages,
// installed under <docdir>/guide; a build tree reaches docs/guide the same way, through a link.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace torvex::app {

// The guide's page of an interface language, relative to the guide folder: 0 Chinese, anything
// else English.
std::filesystem::path userGuidePage(int language);

// Where the guide may be, best first: relative to the running program's folder as an installed
// copy lays it out (so a moved prefix and a build tree find their own copy), then the folder
// compiled in for the install prefix.
std::vector<std::filesystem::path> userGuideFolders(const std::filesystem::path& exeDir);

// The page of `language` in the first folder that holds it.
std::optional<std::filesystem::path> findUserGuide(int language,
                                                   std::span<const std::filesystem::path> folders);

// What the window says when no program could open the guide at `page`.
QString guideNotOpenedMessage(int language, const std::filesystem::path& page);
// ... and when the guide is not there at all (`expected`: where an installed copy has it).
QString guideMissingMessage(int language, const std::filesystem::path& expected);

} // namespace torvex::app
