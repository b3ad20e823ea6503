/*
 * Gathers what the snapshot chooser shows for each candidate file, orders the candidates for the
 * list and formats one label for each. readChoiceFacts fills a ChoiceFacts from the file's scan
 * stamp and its recorded information. When the information lacks a root, it takes the catalogue's
 * reading of the file's rows. choiceOrder and choiceLabel then work only on those facts.
 */
#include "compare/ComparisonChoices.h"

#include "compare/Catalogue.h"
#include "compare/SnapshotEntries.h"
#include "store/SnapshotInfo.h"

#include <algorithm>
#include <tuple>

namespace tarnwick {

ChoiceFacts readChoiceFacts(const std::string& path) {
    ChoiceFacts facts;
    facts.file = path;
    facts.stamp = snapshotScanStamp(path);
    const SnapshotInfo info = readSnapshotInfo(path);
    facts.complete = info.complete;
    facts.options = info.options;
    // The recorded root wins, and only when the information lacks one is the root taken from
    // readCatalogueEntry.
    facts.root = info.root ? info.root : readCatalogueEntry(path).root;
    return facts;
}

std::vector<std::size_t> choiceOrder(const std::vector<ChoiceFacts>& choices,
                                     const std::optional<std::string>& openRoot) {
    // Group rank: 0 the open one's root, 1 any other known root, 2 unknown.
    auto rank = [&](const ChoiceFacts& c) {
        if (!c.root) {
            return 2;
        }
        return openRoot && normalRoot(*c.root) == normalRoot(*openRoot) ? 0 : 1;
    };
    std::vector<std::size_t> order(choices.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // stable_sort keeps the catalogue's order among choices that compare equal, such as two
    // unstamped snapshots of one root.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t ia, std::size_t ib) {
        const ChoiceFacts& a = choices[ia];
        const ChoiceFacts& b = choices[ib];
        const std::string_view rootA = a.root ? normalRoot(*a.root) : std::string_view();
        const std::string_view rootB = b.root ? normalRoot(*b.root) : std::string_view();
        // Choices sort by rank, then by normalised root text, so the other roots come in
        // alphabetical order. Unknown roots all compare as an empty view and so form one group.
        if (std::tuple(rank(a), rootA) != std::tuple(rank(b), rootB)) {
            return std::tuple(rank(a), rootA) < std::tuple(rank(b), rootB);
        }
        // Within a group, a stamped choice goes before an unstamped one.
        if (a.stamp.has_value() != b.stamp.has_value()) {
            return a.stamp.has_value();
        }
        // Newer comes first: a precedes b when b was made before a.
        return a.stamp && madeBefore(*b.stamp, *a.stamp);
    });
    return order;
}

std::string choiceLabel(const ChoiceFacts& choice, const ChoiceFacts& open) {
    std::string label;
    if (choice.stamp) {
        label = choice.stamp->text();
    } else {
        // Without a stamp, the file's name after its last slash stands in for the date, and a path
        // with no slash is used whole.
        const std::size_t slash = choice.file.rfind('/');
        label = slash == std::string::npos ? choice.file : choice.file.substr(slash + 1);
    }
    label += "  \xc2\xb7  ";
    label += choice.root ? *choice.root : std::string("(folder unknown)");
    // Comparing with false means an unrecorded completeness adds no mark.
    if (choice.complete == false) {
        label += "  \xc2\xb7  incomplete";
    }
    if (choice.options && open.options && *choice.options != *open.options) {
        label += "  \xc2\xb7  other options";
    }
    return label;
}

} // namespace tarnwick
