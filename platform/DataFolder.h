#pragma once

#include <string>

// The way from a program's installed folder to <prefix>/share/tarnwick; the build sets it for
// programs installed elsewhere than <prefix>/bin.
#ifndef TARNWICK_SHARE_FROM_PROGRAM
#define TARNWICK_SHARE_FROM_PROGRAM "../share/tarnwick"
#endif

namespace tarnwick {

// Where a program reads the template and lists and writes snapshots.
struct SnapshotPlace {
    std::string folder;       // the snapshots' folder, ending in "/"
    std::string templatePath; // the template every new snapshot is copied from
    bool installed = false;   // false: both beside the program
};

// What the rule looks at. snapshotPlaceFor gathers it for the running program; tests give
// it directly.
struct PlaceInputs {
    std::string programFolder; // ending in "/"
    bool programHoldsTemplate = false;
    bool programFolderWritable = false;
    std::string xdgDataHome;    // $XDG_DATA_HOME as set, empty when unset
    std::string home;           // $HOME, or the account's home folder when HOME is unset
    std::string installedShare; // <prefix>/share/tarnwick/, ending in "/"
};

// A program folder that holds the template and can be written keeps everything beside the
// program (a build, a copied folder). Otherwise the program is installed: snapshots go to
// $XDG_DATA_HOME/tarnwick/ (only an absolute XDG_DATA_HOME counts), else
// $HOME/.local/share/tarnwick/, and the template is the one beside the program when there is
// one, else the installed share folder's. Throws Error when neither XDG_DATA_HOME nor home
// is an absolute path.
SnapshotPlace chooseSnapshotPlace(const PlaceInputs& in);

// The rule for the running program. shareFromProgram leads from the program's folder to the
// installed share/tarnwick ("../share/tarnwick"). Nothing is created. Throws Error.
SnapshotPlace snapshotPlaceFor(const std::string& shareFromProgram);

// Makes folder and any missing parents, those it makes open to their owner only; an
// existing folder is fine. Throws Error naming the part that could not be made.
void createFolders(const std::string& folder);

} // namespace tarnwick
