// The index of the user word files: 32 length lists of nodes in ascending order of first key,
// with the bookkeeping that the snapshot and the data file keep (in-use bitmap, the user word
// length table, files in use, longest length, save counters). Also the checking and repair of a
// user word file and the allocation of a new one.
#include "wordlist/user_index.h"

#include <cstring>
#include <new>
#include <vector>

#include "state/lists.h"
#include "wordlist/word_search.h"

UserFileNode* length_lists[WORD_MAX_LETTERS + 1];
uint8_t in_use_bitmap[IN_USE_BITMAP_SIZE];
int16_t files_in_use;
int16_t longest_length;
uint8_t save_counters[SAVE_COUNTER_COUNT];
char counters_flag = '0';
uint8_t file_buffer[USER_FILE_SIZE];
uint8_t work_buffer[WORK_BUFFER_SIZE];

namespace {

std::string word_dir = "C:\\ZOR\\";
bool retired[USER_FILE_NUMBERS + 1];
char retired_reason[USER_FILE_NUMBERS + 1];

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, int v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void set_bit(int m, bool on) {
    uint8_t bit = uint8_t(1u << ((m - 1) % 8));
    if (on) in_use_bitmap[(m - 1) / 8] |= bit;
    else in_use_bitmap[(m - 1) / 8] &= uint8_t(~bit);
}

// Plain list operations, without bookkeeping.
void list_remove(UserFileNode* node) {
    if (node->previous) node->previous->next = node->next;
    else if (node->length >= 1 && node->length <= WORD_MAX_LETTERS &&
             length_lists[node->length] == node)
        length_lists[node->length] = node->next;
    if (node->next) node->next->previous = node->previous;
    node->next = node->previous = nullptr;
    node->linked = false;
}

void list_insert_before(UserFileNode* node, UserFileNode* before, UserFileNode* last) {
    UserFileNode*& head = length_lists[node->length];
    if (before) {
        node->next = before;
        node->previous = before->previous;
        if (before->previous) before->previous->next = node;
        else head = node;
        before->previous = node;
    } else {
        node->next = nullptr;
        node->previous = last;
        if (last) last->next = node;
        else head = node;
    }
    node->linked = true;
}

// The first node of a list whose first key is not smaller than key, and the list's last node.
UserFileNode* first_not_smaller(int n, const uint8_t* key, UserFileNode** last) {
    UserFileNode* at = length_lists[n];
    *last = nullptr;
    for (; at; at = at->next) {
        if (compare_keys(at->first_key, key) >= 0) return at;
        *last = at;
    }
    return nullptr;
}

void insert_sorted(UserFileNode* node) {
    UserFileNode* last;
    UserFileNode* before = first_not_smaller(node->length, node->first_key, &last);
    list_insert_before(node, before, last);
}

void recompute_longest() {
    longest_length = 0;
    for (int n = WORD_MAX_LETTERS; n >= 1; --n)
        if (length_lists[n]) {
            longest_length = int16_t(n);
            break;
        }
}

void unlinked_bookkeeping(int m, int length) {
    if (m >= 1 && m <= USER_FILE_NUMBERS) {
        set_bit(m, false);
        user_word_length_table[m] = 0;
        save_counters[m] = 0;
    }
    if (files_in_use > 0) --files_in_use;
    if (files_in_use == 0) {
        longest_length = 0;
        counters_flag = '0';
    } else if (length == longest_length && !length_lists[length]) {
        recompute_longest();
    }
}

void fill_node(UserFileNode* node, const uint8_t* data) {
    node->count = get16(data);
    node->length = int16_t(get16(data + 2));
    node->number = data[4];
    std::memset(node->first_key, 0, sizeof node->first_key);
    if (node->count > 0)
        std::memcpy(node->first_key, data + USER_FILE_HEADER + position_bytes(node->length),
                    size_t(key_bytes(node->length)));
}

bool same_node(const UserFileNode& a, const UserFileNode& b) {
    return a.count == b.count && a.length == b.length && a.number == b.number &&
           std::memcmp(a.first_key, b.first_key, sizeof a.first_key) == 0;
}

// The layout tests of a user word file of bytes_read bytes, taking its length as n.
bool layout_valid(const uint8_t* data, int bytes_read, int count, int n) {
    if (count < 1 || count > 256 || n < 1 || n > WORD_MAX_LETTERS) return false;
    int end = USER_FILE_HEADER + count * entry_size(n);
    if (end > 510 || end + 2 > bytes_read) return false;
    return data[end - 1] != WORD_FILLER && data[end] == WORD_FILLER && data[end + 1] == WORD_FILLER;
}

// Re-checks the file of a linked node; the node is set right (and moved to its place) or, when
// the file is no good, retired. A check that ends in a disk error changes nothing. Returns the
// check's result.
int recheck_linked(UserFileNode* node) {
    int m = node_number(*node);
    UserFileNode copy = *node;
    UserFileNode* refreshed = &copy;
    int r = check_user_file(m, &refreshed);
    if (r == CHECK_DISK_ERROR) return r;
    int old_length = node->length;
    list_remove(node);
    if (r != CHECK_VALID && r != CHECK_REFRESHED) {
        retire_number(m, 'M');
        delete node;
        unlinked_bookkeeping(m, old_length);
        return r;
    }
    node->count = copy.count;
    node->length = copy.length;
    std::memcpy(node->first_key, copy.first_key, sizeof node->first_key);
    insert_sorted(node);
    user_word_length_table[m] = uint8_t(node->length);
    recompute_longest();
    return r;
}

void link_bookkeeping(UserFileNode* node, char reason) {
    int m = node_number(*node);
    set_bit(m, true);
    user_word_length_table[m] = uint8_t(node->length);
    ++files_in_use;
    if (node->length > longest_length) longest_length = node->length;
    // A node read back from the snapshot keeps the counters the snapshot had.
    if (reason != 'V') {
        counters_flag = '1';
        save_counters[m] = 0;
    }
}

}  // namespace

int packed_number(int m) { return (m / 10) << 4 | (m % 10); }

int unpacked_number(uint8_t packed) {
    int tens = packed >> 4, units = packed & 15;
    if (tens > 9 || units > 9) return -1;
    return tens * 10 + units;
}

void set_word_directory(const char* dir) { word_dir = dir; }
const char* word_directory() { return word_dir.c_str(); }
std::string word_file_path(char kind, int number) { return word_dir + word_file_name(kind, number); }

bool is_retired(int m) { return m >= 1 && m <= USER_FILE_NUMBERS && retired[m]; }

void retire_number(int m, char reason) {
    if (m < 1 || m > USER_FILE_NUMBERS || retired[m]) return;
    retired[m] = true;
    retired_reason[m] = reason;
}

UserFileNode* find_node_by_number(int m) {
    for (int n = 1; n <= WORD_MAX_LETTERS; ++n)
        for (UserFileNode* at = length_lists[n]; at; at = at->next)
            if (node_number(*at) == m) return at;
    return nullptr;
}

UserFileNode* choose_user_file(int n, const uint8_t* key) {
    if (n < 1 || n > WORD_MAX_LETTERS) return nullptr;
    UserFileNode* at = length_lists[n];
    while (at && compare_keys(at->first_key, key) < 0 && at->next &&
           compare_keys(at->next->first_key, key) <= 0)
        at = at->next;
    return at;
}

UserFileNode* find_user_file(int n, const uint8_t* key, char command, int* failure) {
    *failure = 0;
    if (n < 1 || n > WORD_MAX_LETTERS) return nullptr;
    if (!length_lists[n] && command == 'A') {
        UserFileNode* made = nullptr;
        int r = allocate_user_file(n, true, false, &made, nullptr);
        if (r == ALLOCATE_OK) {
            if (!link_node(made, ' ') && word_disk_error()) {
                *failure = ALLOCATE_DISK_ERROR;
                return nullptr;
            }
        } else if (r != ALLOCATE_ADOPTED) {
            *failure = r;
            return nullptr;
        }
    }
    UserFileNode* chosen = choose_user_file(n, key);
    if (!chosen && command == 'A') *failure = ALLOCATE_NO_NUMBER;
    return chosen;
}

UserFileNode* link_node(UserFileNode* node, char reason) {
    int m = node_number(*node);
    if (m < 1 || m > USER_FILE_NUMBERS || node->length < 1 || node->length > WORD_MAX_LETTERS) {
        delete node;
        return nullptr;
    }
    clear_word_disk_error();
    bool rechecked = false;
    for (int rounds = 0; rounds < 2 * USER_FILE_NUMBERS + 4; ++rounds) {
        UserFileNode* last;
        UserFileNode* at = first_not_smaller(node->length, node->first_key, &last);
        if (at && compare_keys(at->first_key, node->first_key) == 0) {
            if (at->count == node->count && at->length == node->length && at->number == node->number) {
                delete node;
                return at;
            }
            bool same_file = at->number == node->number;
            if (same_file && reason == 'R') {
                unlink_node(at, '0', 'S');
                continue;
            }
            if (!rechecked) {
                // Two nodes claim one first key: the files are read again first. A disk error
                // leaves the index as it was.
                rechecked = true;
                if (!same_file && recheck_linked(at) == CHECK_DISK_ERROR) {
                    delete node;
                    return nullptr;
                }
                UserFileNode* refreshed = node;
                int r = check_user_file(m, &refreshed);
                if (r == CHECK_DISK_ERROR) {
                    delete node;
                    return nullptr;
                }
                if (r != CHECK_VALID && r != CHECK_REFRESHED) {
                    if (same_file) unlink_node(at, '0', 'M');
                    else retire_number(m, 'M');
                    delete node;
                    return nullptr;
                }
                reason = 'R';
                continue;
            }
            // Two valid files still begin with the same key. The search reaches only one file per
            // first key, so one of them is left out, and always the same one whatever the order
            // of linking: the higher number. Its file stays on disk as it is, and its number is
            // retired so that no new file is made over it while the program runs; at the next
            // start it is checked again and left out again.
            if (node_number(*at) < m) {
                retire_number(m, 'K');
                delete node;
                return nullptr;
            }
            unlink_node(at, '0', 'K');
            continue;
        }
        // A number is linked once: a node already linked under this number gives way.
        UserFileNode* same = nullptr;
        int recorded = user_word_length_table[m];
        if (recorded != 0 || reason == 'R') same = find_node_by_number(m);
        if (same && same != node) {
            if (reason != 'R' && recorded != node->length) {
                UserFileNode* refreshed = node;
                int r = check_user_file(m, &refreshed);
                if (r != CHECK_VALID && r != CHECK_REFRESHED) {
                    delete node;
                    return nullptr;
                }
            }
            unlink_node(same, '0', 'S');
            continue;
        }
        list_insert_before(node, at, last);
        link_bookkeeping(node, reason);
        return node;
    }
    delete node;
    return nullptr;
}

void unlink_node(UserFileNode* node, char mode, char reason) {
    int m = node_number(*node);
    int length = node->length;
    bool was_linked = node->linked;
    if (was_linked) list_remove(node);
    if (reason == 'S') {
        if (mode == '1') {
            std::string path = word_file_path('U', m);
            int r = word_file_delete(path);
            if (r != 0 && r != 2) {
                retire_number(m, 'D');
            }
        }
        delete node;
    } else {
        retire_number(m, reason);
        delete node;
    }
    if (was_linked) unlinked_bookkeeping(m, length);
}

namespace {

// A new user word file as allocate_user_file writes it: no entries, its own number, filler.
bool blank_user_file(const uint8_t* bytes, int size, int m) {
    if (size != USER_FILE_SIZE || get16(bytes) != 0 || bytes[4] != packed_number(m)) return false;
    for (int i = USER_FILE_HEADER; i < USER_FILE_SIZE; ++i)
        if (bytes[i] != WORD_FILLER) return false;
    return true;
}

}  // namespace

int allocate_user_file(int n, bool report_adoption, bool keep_open, UserFileNode** node,
                       WordHandle* file) {
    *node = nullptr;
    if (file) *file = NO_WORD_FILE;
    for (int m = 1; m <= USER_FILE_NUMBERS; ++m) {
        if (in_use_bitmap[(m - 1) / 8] & (1u << ((m - 1) % 8))) continue;
        if (is_retired(m)) continue;
        std::string path = word_file_path('U', m);
        std::vector<std::string> names;
        clear_word_disk_error();
        bool listed = word_file_list(path, names);
        if (word_disk_error()) return ALLOCATE_DISK_ERROR;
        // Without a listing the file may well be there: creating it would empty it.
        if (!listed) return ALLOCATE_NOT_LISTED;
        if (!names.empty()) {
            UserFileNode* found = nullptr;
            int bytes_read = 0;
            int r = check_user_file(m, &found, &bytes_read);
            if (r == CHECK_DISK_ERROR) return ALLOCATE_DISK_ERROR;
            if (r == CHECK_NO_MEMORY) return ALLOCATE_NO_MEMORY;
            if (r == CHECK_VALID || r == CHECK_REFRESHED) {
                int length = found->length;
                UserFileNode* linked = link_node(found, 'R');
                if (word_disk_error()) return ALLOCATE_DISK_ERROR;
                if (linked && length == n && report_adoption) return ALLOCATE_ADOPTED;
                continue;
            }
            // An empty file, or the blank one made below, is what an allocation that failed
            // after creating it left (a disk error, or the end of the program): it is made again.
            if (!(r == CHECK_UNUSABLE && bytes_read == 0) &&
                !(r == CHECK_DAMAGED && blank_user_file(file_buffer, bytes_read, m))) {
                retire_number(m, r == CHECK_DAMAGED ? 'A' : 'R');
                continue;
            }
        }
        clear_word_disk_error();
        WordHandle f = word_file_create(path);
        if (word_disk_error()) {
            if (f != NO_WORD_FILE) word_file_close(f);
            return ALLOCATE_DISK_ERROR;
        }
        if (f == NO_WORD_FILE) {
            retire_number(m, 'D');
            continue;
        }
        uint8_t blank[USER_FILE_SIZE];
        std::memset(blank, WORD_FILLER, sizeof blank);
        put16(blank, 0);
        put16(blank + 2, n);
        blank[4] = uint8_t(packed_number(m));
        int written = word_file_write(f, blank, USER_FILE_SIZE);
        if (written < 32 && !word_disk_error()) {
            word_file_seek(f, 0);
            word_file_truncate(f);
            written = word_file_write(f, blank, USER_FILE_SIZE);
        }
        if (word_disk_error()) {
            word_file_close(f);
            return ALLOCATE_DISK_ERROR;
        }
        if (written < 32) {
            word_file_close(f);
            word_file_delete(path);
            retire_number(m, 'D');
            continue;
        }
        UserFileNode* made = new (std::nothrow) UserFileNode;
        if (!made) {
            word_file_close(f);
            return ALLOCATE_NO_MEMORY;
        }
        made->length = int16_t(n);
        made->number = uint8_t(packed_number(m));
        if (keep_open && file) {
            if (!word_file_seek(f, 0)) {
                word_file_close(f);
                delete made;
                return ALLOCATE_DISK_ERROR;
            }
            *file = f;
        } else if (!word_file_close(f)) {
            // After a disk error the number stays free for the retry.
            const bool disk = word_disk_error();
            word_file_delete(path);
            delete made;
            if (disk) return ALLOCATE_DISK_ERROR;
            retire_number(m, 'D');
            continue;
        }
        *node = made;
        return ALLOCATE_OK;
    }
    return ALLOCATE_NO_NUMBER;
}

int check_user_file(int m, UserFileNode** node, int* bytes_read) {
    if (bytes_read) *bytes_read = 0;
    if (m < 1 || m > USER_FILE_NUMBERS) return CHECK_BAD_NUMBER;
    clear_word_disk_error();
    WordHandle f = word_file_open(word_file_path('U', m));
    if (word_disk_error()) {
        if (f != NO_WORD_FILE) word_file_close(f);
        return CHECK_DISK_ERROR;
    }
    if (f == NO_WORD_FILE) return CHECK_NO_FILE;
    std::memset(file_buffer, WORD_FILLER, sizeof file_buffer);
    int got = word_file_read(f, file_buffer, USER_FILE_SIZE);
    uint8_t extra;
    int more = got == USER_FILE_SIZE ? word_file_read(f, &extra, 1) : 0;
    if (bytes_read) *bytes_read = got;
    if (word_disk_error()) {
        word_file_close(f);
        return CHECK_DISK_ERROR;
    }
    if (got < 9 || more > 0) {
        word_file_close(f);
        return CHECK_UNUSABLE;
    }
    int count = get16(file_buffer);
    int n = int16_t(get16(file_buffer + 2));
    bool own_number = file_buffer[4] == packed_number(m);
    if (!own_number || !layout_valid(file_buffer, got, count, n)) {
        if (!own_number) {
            word_file_close(f);
            return CHECK_DAMAGED;
        }
        int recorded = user_word_length_table[m];
        bool repaired = false;
        if (recorded >= 1 && recorded <= WORD_MAX_LETTERS && recorded != n &&
            layout_valid(file_buffer, got, count, recorded)) {
            n = recorded;
            repaired = true;
        } else if (got >= USER_FILE_HEADER + 2 && file_buffer[got - 1] == WORD_FILLER &&
                   file_buffer[got - 2] == WORD_FILLER) {
            int end = data_length(file_buffer, got, USER_FILE_HEADER);
            int bytes = end - USER_FILE_HEADER;
            int length = 0;
            if (bytes >= 2) {
                if (n >= 1 && n <= WORD_MAX_LETTERS && bytes % entry_size(n) == 0) length = n;
                else if (recorded >= 1 && recorded <= WORD_MAX_LETTERS &&
                         bytes % entry_size(recorded) == 0)
                    length = recorded;
            }
            if (length) {
                n = length;
                count = bytes / entry_size(length);
                repaired = layout_valid(file_buffer, got, count, n);
            }
        }
        if (!repaired) {
            word_file_close(f);
            return CHECK_DAMAGED;
        }
        put16(file_buffer, count);
        put16(file_buffer + 2, n);
        clear_word_disk_error();
        if (!word_file_seek(f, 0) || word_disk_error()) {
            word_file_close(f);
            return word_disk_error() ? CHECK_DISK_ERROR : CHECK_SEEK_FAILED;
        }
        int put = word_file_write(f, file_buffer, USER_FILE_HEADER);
        if (word_disk_error()) {
            word_file_close(f);
            return CHECK_DISK_ERROR;
        }
        if (put != USER_FILE_HEADER) {
            word_file_close(f);
            return CHECK_WRITE_FAILED;
        }
    }
    word_file_close(f);
    if (word_disk_error()) return CHECK_DISK_ERROR;

    UserFileNode fresh;
    fill_node(&fresh, file_buffer);
    if (*node) {
        bool differed = !same_node(**node, fresh);
        (*node)->count = fresh.count;
        (*node)->length = fresh.length;
        (*node)->number = fresh.number;
        std::memcpy((*node)->first_key, fresh.first_key, sizeof fresh.first_key);
        return differed ? CHECK_REFRESHED : CHECK_VALID;
    }
    UserFileNode* made = new (std::nothrow) UserFileNode;
    if (!made) return CHECK_NO_MEMORY;
    *made = fresh;
    *node = made;
    return CHECK_VALID;
}

int verify_against_node(const uint8_t* data, int bytes_read, UserFileNode* node) {
    bool agrees = bytes_read >= USER_FILE_HEADER && get16(data) == node->count &&
                  int16_t(get16(data + 2)) == node->length && data[4] == node->number &&
                  node->length >= 1 && node->length <= WORD_MAX_LETTERS;
    if (agrees) {
        // The data end of the node's count, tested as the check of the file tests it: whatever
        // lies after the end mark is not the file's data.
        int end = USER_FILE_HEADER + node->count * entry_size(node->length);
        agrees = end + 2 <= bytes_read && data[end - 1] != WORD_FILLER && data[end] == WORD_FILLER &&
                 data[end + 1] == WORD_FILLER;
    }
    if (agrees && node->count > 0)
        agrees = std::memcmp(data + USER_FILE_HEADER + position_bytes(node->length), node->first_key,
                             size_t(key_bytes(node->length))) == 0;
    if (agrees) return VERIFY_AGREES;
    int m = node_number(*node);
    UserFileNode* fresh = nullptr;
    int r = check_user_file(m, &fresh);
    if (r == CHECK_DISK_ERROR) return VERIFY_DISK_ERROR;
    if (r == CHECK_VALID || r == CHECK_REFRESHED) {
        unlink_node(node, '0', 'S');
        link_node(fresh, 'R');
        if (word_disk_error()) return VERIFY_DISK_ERROR;
    } else {
        delete fresh;
        unlink_node(node, '1', 'M');
    }
    return VERIFY_SET_RIGHT;
}

void user_index_reset() {
    for (int n = 1; n <= WORD_MAX_LETTERS; ++n) {
        while (UserFileNode* at = length_lists[n]) {
            length_lists[n] = at->next;
            delete at;
        }
    }
    std::memset(in_use_bitmap, 0, sizeof in_use_bitmap);
    files_in_use = 0;
    longest_length = 0;
    std::memset(save_counters, 0, sizeof save_counters);
    counters_flag = '0';
    std::memset(retired, 0, sizeof retired);
    std::memset(retired_reason, 0, sizeof retired_reason);
}
