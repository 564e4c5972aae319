/*
 * Supplies the data for the node variant of the Corvan updater, whose user receives UPDATE.DAT
 * from a hub instead of creating it. The intro and the missing-map message therefore explain where
 * the file comes from.
 */
#include "exit_notice.h"
#include "profiles.h"

namespace updater {

namespace {
// Fourteen lines fill rows 6 to 19, which is all the room between the box's edges at 5 and 20, so
// another line needs a taller box. The longest text has 48 characters and runs from column 17 to
// 64, short of the right edge at 67.
constexpr IntroLine kIntroLines[] = {
    {6, 17, "Your Hub has elected to use Quillet to Sort"},
    {7, 17, "his/her Message Conferences.  As a convenience,"},
    {8, 17, "this utility along with a file called UPDATE.DAT"},
    {9, 17, "was sent to you in order to update your Corvan"},
    {10, 17, "Config file."},
    {11, 17, "Before you continue, place UPDATE.DAT in the"},
    {12, 17, "same directory as QUVENT.EXE."},
    {13, 17, "What this Utility will do is change the old"},
    {14, 17, "Message Conference Numbers to the New Message"},
    {15, 17, "Conference Numbers that your Hub is now using."},
    {16, 17, "Also, a file called NODE.TXT should have been"},
    {17, 17, "sent along in the package which shows all"},
    {18, 17, "Old, New Confernce Numbers & Conference Names"},
    {19, 17, "to use as a guide if needed."},
};
}  // namespace

// ConfLinkRule sets this profile apart from kHubProfile, which uses ConfNumberRule though both
// name their result corvan.new. progressColumn 26 lies two columns inside the progress box's left
// edge at 24; move them together.
const UpdaterProfile kNodeProfile = {
    .backdropTitle = "Corvan Configuration Updater for Nodes v1.0 by Thornlay's Software",
    .introBox = {15, 5, 67, 20, kWhite, kBlack},
    .introLines = kIntroLines,
    .missingMapLines = {"Make sure Update.dat is in the same Directory with QUVANT.EXE.",
                        "Quillet created Update.dat, when your Hub selected Sort Message",
                        "Conferences. Your Hub should have sent a copy of this file to you."},
    .dirPrompt = "Enter Full Path to Corvan's Directory",
    .dirExample = "Example: C:\\Corvan",
    .namePrompt = "Enter Name of your Hub's Corvan Config File",
    .nameExample = "Example: Thornlay.Cfg",
    .outputFileName = "\\corvan.new",
    .progressBox = {24, 9, 55, 13, kWhite, kLightBlue},
    .progressColumn = 26,
    .clearWidth = 15,
    .lineRule = LineRuleKind::ConfLinkRule,
    .savedMessage = "Your New Corvan Config File was Saved as",
    .outputDisplayName = "\\Corvan.New",
    .copyAdvice = "Copy this File over your existing Corvan Config File",
    .exitTitle = "Corvan Configuration Updater for Nodes (R) v1.0",
    .exitNotice = kExitNotice,
    .moduleName = "QUVANT  ",
    .programName = "quvant",
};

}  // namespace updater
