/*
 * Runs the ownership rule and the folder walk on made-up owners and modes, so the tests need
 * neither root rights nor real files. Both are table-driven: the first table holds a verdict for
 * each owner and mode, the second the beginning of the refusal expected for a whole chain. Error
 * texts are compared too, since they carry the commands that put a path right.
 */
#include "platform/write_access.h"

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

TEST(CheckOwnedByRootAlone, TakesOnlyWhatRootOwnsAndNobodyElseMayWrite) {
  struct Case {
    PosixOwnership ownership;
    bool accepted;
  };
  // The mode test is a mask with 022: 01755 leaves 0 and passes, while 0664 leaves 020 and 0646
  // leaves 02, so both fail. The last two rows fail on the owner alone, as their modes leave 0.
  const Case cases[] = {
      {{0, "root", 0644}, true},      {{0, "root", 0755}, true},
      {{0, "root", 0600}, true},      {{0, "root", 01755}, true},      // sticky, yet writable by root alone
      {{0, "root", 0664}, false},                                      // the group may write
      {{0, "root", 0646}, false},                                      // anyone may write
      {{0, "root", 0777}, false},     {{1000, "alice", 0644}, false},  // the owner, not root, may write
      {{1000, "alice", 0444}, false},                                  // ... and may make it writable again
  };
  for (const Case& c : cases) {
    const auto checked = checkOwnedByRootAlone("/srv/jobs", c.ownership);
    EXPECT_EQ(checked.has_value(), c.accepted)
        << c.ownership.ownerName << " " << std::oct << c.ownership.mode;
  }
  // Compared in full, because both the mode's four digits and the repeated path in the commands
  // are part of the message.
  EXPECT_EQ(
      checkOwnedByRootAlone("/srv/jobs/config.json", {1000, "alice", 0664}).error().text,
      "/srv/jobs/config.json is owned by alice (uid 1000) with mode 0664: a service run by root takes only "
      "what root owns and nobody else may write (chown root /srv/jobs/config.json; chmod go-w "
      "/srv/jobs/config.json)");
}

// The folders from the root down to a service's folder: each root's and closed to others, but for a sticky
// folder above it, which may be open to all as long as what follows in it is root's.
TEST(CheckFolderChain, TakesOnlyFoldersNobodyElseMayReplace) {
  const PosixOwnership root{0, "root", 0755};
  const PosixOwnership tmp{0, "root", 01777};
  const PosixOwnership alice{1000, "alice", 0755};
  struct Case {
    std::string what;
    std::vector<PosixOwnership> ownerships;  // of /, /a, /a/b, ...
    std::string refusal;                     // "" when accepted
  };
  const std::string byRoot = ": a service run by root takes only what root owns and nobody else may write";
  // In root, tmp, alice the walk excuses /a for the moment (01777 is sticky and open to others),
  // then refuses because /a/b belongs to uid 1000. In root, tmp the same folder comes last, so the
  // plain rule refuses it with the other wording.
  const Case cases[] = {
      {"all root's", {root, root, root}, ""},
      {"the service's folder alone", {root}, ""},
      {"a sticky folder above root's", {root, tmp, root}, ""},
      {"a sticky folder open to its group alone", {root, {0, "root", 01775}, root}, ""},
      {"a sticky folder above another's",
       {root, tmp, alice},
       "/a has mode 1777: others may write it, and its sticky bit keeps them from replacing only what root "
       "owns, yet /a/b in it is owned by alice (uid 1000)" +
           byRoot + " (chown root /a/b)"},
      {"a sticky service folder",
       {root, tmp},
       "/a is owned by root (uid 0) with mode 1777" + byRoot + " (chown root /a; chmod go-w /a)"},
      {"a parent of another user",
       {root, alice, root},
       "/a is owned by alice (uid 1000) with mode 0755" + byRoot + " (chown root /a; chmod go-w /a)"},
      {"a sticky parent of another user", {root, {1000, "alice", 01777}, root}, "/a is owned by alice"},
      {"a parent open to others",
       {root, {0, "root", 0757}, root},
       "/a is owned by root (uid 0) with mode 0757"},
      {"a parent open to its group",
       {root, {0, "root", 0775}, root},
       "/a is owned by root (uid 0) with mode 0775"},
      {"the service's folder open to others", {root, root, {0, "root", 0777}}, "/a/b is owned by root"},
      {"the root of another user", {alice, root}, "/ is owned by alice"},
  };
  for (const Case& c : cases) {
    const std::string paths[] = {"/", "/a", "/a/b"};
    std::vector<ChainFolder> chain;
    // The size before the push picks the path, so the first owner gets "/", the second "/a" and
    // the third "/a/b"; a longer chain needs more paths above.
    for (const PosixOwnership& ownership : c.ownerships) chain.push_back({paths[chain.size()], ownership});
    const auto checked = checkFolderChain(chain);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.has_value()) << c.what << ": " << checked.error().text;
    } else {
      // Must be an ASSERT: the next line reads the error, which exists only after a refusal.
      ASSERT_FALSE(checked.has_value()) << c.what;
      // Only the beginning is compared, so a row may stop its text once the folder and the reason
      // are clear.
      EXPECT_TRUE(checked.error().text.starts_with(c.refusal)) << c.what << ": " << checked.error().text;
    }
  }
}

}  // namespace
}  // namespace tarnwick::platform
