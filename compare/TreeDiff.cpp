/*
 * Merges an old and a new loaded tree into one list of entries and answers queries on it. The
 * constructor moves both trees in and runs walk. walk emits the tops, then each folder pair's
 * children depth first, so entries_ ends up in path order with every entry after its parent.
 * ordered and appendPath only read entries_. Entry indexes stand for path order, except for root
 * tops, whose place is kept in rootKey_.
 */
#include "compare/TreeDiff.h"

#include <algorithm>

namespace tarnwick {

// A tie on name is broken by kind, which gives both trees the one total order that the merge in
// walk needs.
void sortChildrenByName(LoadedTree& tree) {
    for (std::uint32_t i = 0; i < tree.size(); ++i) {
        auto kids = tree.children(i);
        std::sort(kids.begin(), kids.end(), [&tree](std::uint32_t a, std::uint32_t b) {
            const int c = compareNames(tree.name(a), tree.plainName(a), false, tree.name(b),
                                       tree.plainName(b), false);
            return c != 0 ? c < 0 : tree.node(a).kind < tree.node(b).kind;
        });
    }
    tree.markSortedByName();
}

TreeDiff::TreeDiff(LoadedTree oldTree, LoadedTree newTree, bool topsAreRoots,
                   const Cancellation& stop)
    : old_(std::move(oldTree)), new_(std::move(newTree)), topsAreRoots_(topsAreRoots) {
    // The constructor does all the work, so a stop request ends it with Cancelled and no object.
    walk(stop);
}

std::int64_t TreeDiff::oldFiles(std::uint32_t i) const {
    return inOld(i) ? old_.node(entries_[i].oldNode).files : 0;
}

std::int64_t TreeDiff::newFiles(std::uint32_t i) const {
    return inNew(i) ? new_.node(entries_[i].newNode).files : 0;
}

std::int64_t TreeDiff::oldId(std::uint32_t i) const {
    return inOld(i) ? old_.node(entries_[i].oldNode).id : 0;
}

std::int64_t TreeDiff::newId(std::uint32_t i) const {
    return inNew(i) ? new_.node(entries_[i].newNode).id : 0;
}

std::string_view TreeDiff::name(std::uint32_t i) const {
    return inNew(i) ? new_.name(entries_[i].newNode) : old_.name(entries_[i].oldNode);
}

void TreeDiff::walk(const Cancellation& stop) {
    stop.throwIfRequested();
    // One child name of a folder pair, from either side or both.
    struct Item {
        std::uint32_t oldNode = kNone;
        std::uint32_t newNode = kNone;
        std::uint32_t entry = kNone;
        EntryKind kind = EntryKind::File;
        bool hasChildren = false;
        bool plain = true;
        std::string_view name;
    };
    // What comes next in path order: an item itself, what lies below it ("name/..."), or
    // the root, whose path "." sorts among its children's names.
    enum class KeyType : std::uint8_t { Self, Below, Root };
    struct Key {
        std::uint32_t item;
        KeyType type;
    };
    // Frames share items and keys: a child's are appended after its parent's and truncated back to
    // itemBegin and keyBegin when it is popped, while pos runs from keyBegin to keyEnd.
    struct Frame {
        std::size_t itemBegin;
        std::size_t keyBegin;
        std::size_t keyEnd;
        std::size_t pos;
        std::uint32_t parentEntry;
    };
    std::vector<Item> items;
    std::vector<Key> keys;
    std::vector<Frame> stack;

    auto emit = [&](const Item& item, std::uint32_t parent) {
        Entry e;
        e.oldNode = item.oldNode;
        e.newNode = item.newNode;
        e.parent = parent;
        e.kind = item.kind;
        const bool inOld = item.oldNode != kNone;
        const bool inNew = item.newNode != kNone;
        e.status = statusOf(inOld, inOld ? old_.node(item.oldNode).size : 0, inNew,
                            inNew ? new_.node(item.newNode).size : 0);
        ++counts_[static_cast<std::size_t>(e.status)];
        entries_.push_back(e);
        // Cancellation is polled whenever the entry count reaches a multiple of 16384, not on
        // every entry.
        if ((entries_.size() & 16383) == 0) {
            stop.throwIfRequested();
        }
        return static_cast<std::uint32_t>(entries_.size() - 1);
    };
    if (!old_.sortedByName()) {
        sortChildrenByName(old_);
    }
    if (!new_.sortedByName()) {
        sortChildrenByName(new_);
    }
    // Gives the folder's already sorted children, or an empty span when that side lacks the
    // folder, so the merge sees no children there.
    auto sortByName = [](LoadedTree& tree, std::uint32_t folder) {
        return folder == kNone ? std::span<std::uint32_t>() : tree.children(folder);
    };
    auto makeItem = [&](std::uint32_t oldNode, std::uint32_t newNode) {
        Item item;
        item.oldNode = oldNode;
        item.newNode = newNode;
        // Kind, name and plain come from the new side when it is present; only hasChildren needs
        // both sides.
        const LoadedTree::Node& node = newNode != kNone ? new_.node(newNode) : old_.node(oldNode);
        item.kind = node.kind;
        item.name = newNode != kNone ? new_.name(newNode) : old_.name(oldNode);
        item.plain = node.plain;
        item.hasChildren = item.kind == EntryKind::Folder &&
                           ((oldNode != kNone && old_.node(oldNode).childCount > 0) ||
                            (newNode != kNone && new_.node(newNode).childCount > 0));
        return item;
    };
    // Below compares as the name with what lies under it, and Root as ".". For the plain sibling
    // names "a", "a-b" and "a0", with "a" a folder that holds children, the order is a, a-b, a's
    // contents, a0, since '-' sorts before '/' and '/' before '0'.
    auto keyBefore = [&](const Key& x, const Key& y) {
        const std::string_view xn =
            x.type == KeyType::Root ? std::string_view(".") : items[x.item].name;
        const std::string_view yn =
            y.type == KeyType::Root ? std::string_view(".") : items[y.item].name;
        const bool xp = x.type == KeyType::Root || items[x.item].plain;
        const bool yp = y.type == KeyType::Root || items[y.item].plain;
        const int c =
            compareNames(xn, xp, x.type == KeyType::Below, yn, yp, y.type == KeyType::Below);
        if (c != 0) {
            return c < 0;
        }
        // Equal paths: the root, then a folder, then a file.
        auto rank = [&](const Key& key) {
            return key.type == KeyType::Root ? 0 : 1 + static_cast<int>(items[key.item].kind);
        };
        return rank(x) < rank(y);
    };
    std::vector<Key> below;
    auto pushFrame = [&](std::uint32_t oldFolder, std::uint32_t newFolder,
                         std::uint32_t parentEntry, bool withRoot) {
        Frame frame{items.size(), keys.size(), 0, 0, parentEntry};
        auto a = sortByName(old_, oldFolder);
        auto b = sortByName(new_, newFolder);
        std::size_t i = 0;
        std::size_t j = 0;
        // A merge join of the two sorted lists: equal name and kind give one item with both nodes.
        // Otherwise the smaller goes alone with kNone on the other side, so a folder in one tree
        // and a file of the same name in the other become two items.
        while (i < a.size() || j < b.size()) {
            int c = 0;
            if (i == a.size()) {
                c = 1;
            } else if (j == b.size()) {
                c = -1;
            } else {
                c = compareNames(old_.name(a[i]), old_.plainName(a[i]), false, new_.name(b[j]),
                                 new_.plainName(b[j]), false);
                if (c == 0) {
                    const EntryKind ka = old_.node(a[i]).kind;
                    const EntryKind kb = new_.node(b[j]).kind;
                    c = ka == kb ? 0 : (ka < kb ? -1 : 1);
                }
            }
            if (c < 0) {
                items.push_back(makeItem(a[i++], kNone));
            } else if (c > 0) {
                items.push_back(makeItem(kNone, b[j++]));
            } else {
                items.push_back(makeItem(a[i++], b[j++]));
            }
        }
        // The items come in name order already: only what lies below the folders (and the
        // root's own ".") has to be sorted in among them.
        below.clear();
        for (std::size_t k = frame.itemBegin; k < items.size(); ++k) {
            if (items[k].hasChildren) {
                below.push_back({static_cast<std::uint32_t>(k), KeyType::Below});
            }
        }
        if (withRoot) {
            below.push_back({kNone, KeyType::Root});
        }
        std::stable_sort(below.begin(), below.end(), keyBefore);
        std::size_t k = frame.itemBegin;
        std::size_t next = 0;
        while (k < items.size() || next < below.size()) {
            const Key self{static_cast<std::uint32_t>(k), KeyType::Self};
            // Self keys are already in order, so this only merges them in. On a tie the item
            // itself goes first, which keeps a folder's own entry ahead of its contents.
            if (next == below.size() || (k < items.size() && !keyBefore(below[next], self))) {
                keys.push_back(self);
                ++k;
            } else {
                keys.push_back(below[next++]);
            }
        }
        frame.keyEnd = keys.size();
        frame.pos = frame.keyBegin;
        stack.push_back(frame);
    };

    // The tops: one entry when both sides hold the same kind there, else one per side.
    std::vector<Item> tops;
    // Node 0 is each tree's top, and an empty tree gives none; tops of different kinds stay two
    // entries, ordered by kind.
    if (!old_.empty() && !new_.empty() && old_.node(0).kind == new_.node(0).kind) {
        tops.push_back(makeItem(0, 0));
    } else {
        if (!old_.empty()) {
            tops.push_back(makeItem(0, kNone));
        }
        if (!new_.empty()) {
            tops.push_back(makeItem(kNone, 0));
        }
        std::stable_sort(tops.begin(), tops.end(),
                         [](const Item& x, const Item& y) { return x.kind < y.kind; });
    }
    // All tops are emitted before any walking, so they take the first indexes and the later
    // entries follow in path order.
    for (Item& top : tops) {
        top.entry = emit(top, kNone);
    }
    for (const Item& top : tops) {
        if (top.kind != EntryKind::Folder) {
            continue;
        }
        pushFrame(top.oldNode, top.newNode, top.entry, topsAreRoots_);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            // Truncating to the finished frame's starts leaves the parent's items and keys exactly
            // as they were before the push.
            if (frame.pos == frame.keyEnd) {
                items.resize(frame.itemBegin);
                keys.resize(frame.keyBegin);
                stack.pop_back();
                continue;
            }
            const Key key = keys[frame.pos++];
            const std::uint32_t parentEntry = frame.parentEntry;
            // With entry 0 (the root) and entry 1 ("-x") written, rootKey_ becomes 3, which falls
            // between orderKey 2 of entry 1 and orderKey 4 of the next entry.
            if (key.type == KeyType::Root) {
                // Between the entries already written and the next one.
                rootKey_ = 2ull * entries_.size() - 1;
            } else if (key.type == KeyType::Self) {
                items[key.item].entry = emit(items[key.item], parentEntry);
            } else {
                // Copied because pushFrame appends to items and may reallocate it. The item's Self
                // key came earlier in this frame, so item.entry already holds the entry that its
                // children take as parent.
                const Item item = items[key.item];
                pushFrame(item.oldNode, item.newNode, item.entry, false);
            }
        }
    }
}

std::vector<std::uint32_t> TreeDiff::ordered(bool withSame, bool withTops,
                                             std::size_t limit) const {
    auto wanted = [&](std::uint32_t i) {
        const Entry& e = entries_[i];
        return (withTops || e.parent != kNone) && (withSame || e.status != ChangeStatus::Same);
    };
    // Entries that did not change in size are already in path order, but for the root,
    // whose place among them is its key: they need no sorting.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> changed;
    std::vector<std::uint32_t> unchanged;
    // Unchanged entries come in index order, which is path order. Root tops are skipped here, and
    // entry 0 is put back by its key below.
    for (std::uint32_t i = 0; i < entries_.size(); ++i) {
        if (!wanted(i)) {
            continue;
        }
        const std::uint64_t magnitude = changeMagnitude(oldSize(i), newSize(i));
        if (magnitude != 0) {
            changed.emplace_back(magnitude, i);
        } else if (!(entries_[i].parent == kNone && topsAreRoots_)) {
            unchanged.push_back(i);
        }
    }
    if (topsAreRoots_ && !entries_.empty() && wanted(0) &&
        changeMagnitude(oldSize(0), newSize(0)) == 0) {
        // rootKey_ is odd, so it never equals a key 2*i: with rootKey_ 3 and unchanged [1, 2, 5],
        // entry 0 goes before 2, giving [1, 0, 2, 5].
        auto at =
            std::lower_bound(unchanged.begin(), unchanged.end(), rootKey_,
                             [](std::uint32_t i, std::uint64_t key) { return 2ull * i < key; });
        unchanged.insert(at, 0);
    }
    // Ties in magnitude fall back to path order through orderKey.
    auto before = [this](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first > b.first;
        }
        return orderKey(a.second) < orderKey(b.second);
    };
    // Only the first limit changed entries are sorted; result is then full, so no unchanged entry
    // is added.
    if (limit < changed.size()) {
        std::partial_sort(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(limit),
                          changed.end(), before);
        changed.resize(limit);
    } else {
        std::sort(changed.begin(), changed.end(), before);
    }
    std::vector<std::uint32_t> result;
    result.reserve(std::min(limit, changed.size() + unchanged.size()));
    for (const auto& [magnitude, index] : changed) {
        result.push_back(index);
    }
    for (std::uint32_t i : unchanged) {
        if (result.size() >= limit) {
            break;
        }
        result.push_back(i);
    }
    return result;
}

void TreeDiff::appendPath(std::uint32_t i, std::string& out, bool tsv) const {
    // Collects the ancestors up to but not including the top. The first 64 go in the array and,
    // past that, all of them go in deep, so paths up to 64 deep need no allocation.
    std::uint32_t chain[64];
    std::vector<std::uint32_t> deep;
    std::size_t depth = 0;
    for (std::uint32_t j = i; entries_[j].parent != kNone; j = entries_[j].parent) {
        if (depth < 64) {
            chain[depth] = j;
        } else {
            if (deep.empty()) {
                deep.assign(chain, chain + 64);
            }
            deep.push_back(j);
        }
        ++depth;
    }
    // Written outermost first: for c under b under a under the top, chain holds c, b, a and the
    // output is a/b/c.
    for (std::size_t k = depth; k-- > 0;) {
        const std::uint32_t j = deep.empty() ? chain[k] : deep[k];
        if (k + 1 != depth) {
            out += '/';
        }
        if (tsv && !plainName(j)) {
            appendTsvEscaped(out, name(j));
        } else {
            out += name(j);
        }
    }
}

} // namespace tarnwick
