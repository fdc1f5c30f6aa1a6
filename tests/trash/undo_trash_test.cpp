#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include "grouping/regroup.hpp"
#include "trash/batch_manifest.hpp"
#include "trash/commands.hpp"
#include "trash_fixture.hpp"
#include "util/system_error.hpp"

using namespace pelvor;
using namespace pelvor::trash;
using namespace pelvor::trash::testing;

namespace {

const std::string kNotFound = util::system_error_text(ENOENT);

// The photos a put-back left in the trash, as its answer lists them: path, reason and, where the
// system gave one, its message.
std::vector<std::vector<std::string>> not_put_back(const CommandResult& answer) {
    EXPECT_FALSE(answer);
    if (answer) return {};
    const std::string& text = answer.error();
    EXPECT_TRUE(text.starts_with(kNotPutBack)) << text;
    if (!text.starts_with(kNotPutBack)) return {};
    std::vector<std::vector<std::string>> out;
    for (const auto& one : json::parse(text.substr(kNotPutBack.size()))) {
        out.push_back({one["path"], one["reason"]});
        if (one.contains("detail")) out.back().push_back(one["detail"]);
    }
    return out;
}

struct UndoTrash : TrashTest {
    // Trashes the paths and answers the new batch id.
    std::string trash_now(const std::vector<std::string>& paths) {
        const auto answer = trash_photos_command(paths, env);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? (*answer)["batch_id"].get<std::string>() : "";
    }
    // Which photo went where; what the batch noted of each file aside.
    std::vector<ManifestEntry> manifest_of(const std::string& id) {
        auto entries = read_trash_manifest(read_file(trash() / id / "manifest.json"))
                           .value_or(std::vector<ManifestEntry>{});
        for (auto& e : entries) {
            e.size = e.links = std::nullopt;
            e.modified = e.accessed = std::nullopt;
        }
        return entries;
    }
};

TEST_F(UndoTrash, PutsFilesAndRecordsBack) {
    const auto a = photo("x/a.jpg", "A");
    const auto b = photo("y/b.jpg", "B");
    const auto c = photo("c.jpg", "C");
    state.records = {record_for(a), record_for(b), record_for(c)};
    const auto id = trash_now({a, b});
    fs::remove_all(fs::path(b).parent_path());  // the folder was deleted meanwhile

    EXPECT_EQ(undo_trash_command(id, env), json(2));
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(read_file(b), "B");
    EXPECT_FALSE(fs::exists(trash() / id));
    EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b, c}));  // each at its former place
    EXPECT_TRUE(state.trash_batches.empty());
}

// Similar shots are grouped in list order, so the list a put-back leaves decides the groups: the
// same photos back give the same groups, kinds, keepers and figures as before they left, whatever
// order the batches come back in.
TEST_F(UndoTrash, PutBackPhotosGiveTheGroupsTheyGaveBefore) {
    // A chain of likenesses: b is near a and c, c is far from a. Taken in order, a leads {a, b}.
    const u128 base = u128{0x0123'4567'89ab'cdefULL} << 64 | 0xfedc'ba98'7654'3210ULL;
    std::vector<std::string> paths;
    state.records.clear();
    for (const auto& [name, bits] : {std::pair{"a.jpg", 0u}, {"b.jpg", 8u}, {"c.jpg", 16u}, {"d.jpg", 40u}}) {
        paths.push_back(photo(name, std::string(1000 + 10 * bits, 'x')));
        auto r = record_for(paths.back());
        r.photo.blur = 100.0;  // read as a scan reads a photo
        r.phash = base ^ ((u128{1} << bits) - 1);
        state.records.push_back(std::move(r));
    }
    // And a pair of copies beside them.
    for (const auto* name : {"e.jpg", "f.jpg"}) {
        paths.push_back(photo(name, "same bytes"));
        auto r = record_for(paths.back());
        r.photo.blur = 100.0;
        r.sha = std::string(64, 'e');
        state.records.push_back(std::move(r));
    }
    // Each group as its kind, its keeper and its members, and the bytes it would free in all.
    const auto groups = [&] {
        const auto result = grouping::regroup_job(10, std::nullopt, false, env);
        std::vector<std::string> out;
        for (const auto& g : result.groups) {
            std::string line = std::string(grouping::kind_name(g.kind)) + " keeps " +
                               state.records[g.indices[g.suggested]].photo.name + " of";
            for (const auto m : g.indices) line += " " + state.records[m].photo.name;
            out.push_back(std::move(line));
        }
        out.push_back(std::to_string(result.reclaimable_bytes) + " bytes");
        return out;
    };
    const auto before = groups();
    ASSERT_EQ(before.size(), 3u) << ::testing::PrintToString(before);
    const auto& [a, b, c, d, e, f] = std::tie(paths[0], paths[1], paths[2], paths[3], paths[4], paths[5]);

    // Undone at once.
    EXPECT_EQ(undo_trash_command(trash_now({a, e}), env), json(2));
    EXPECT_EQ(record_paths(), paths);
    EXPECT_EQ(groups(), before);

    // Put back later and out of turn, one photo of a batch (whose place is taken for a while)
    // after the rest of it.
    const auto first = trash_now({a, d});
    const auto second = trash_now({c, f});
    write_file(c, "NEW");
    EXPECT_EQ(not_put_back(undo_trash_command(second, env)),
              (std::vector<std::vector<std::string>>{{c, "occupied"}}));
    EXPECT_EQ(undo_trash_command(first, env), json(2));
    EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b, d, e, f}));
    fs::remove(c);
    EXPECT_EQ(undo_trash_command(second, env), json(1));
    EXPECT_EQ(record_paths(), paths);
    EXPECT_EQ(groups(), before);
}

// A batch written before the trash noted sizes and names still comes back whole, a photo that
// had a second name when it was trashed included.
TEST_F(UndoTrash, AnOlderBatchComesBackWithAPhotoThatHasASecondName) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    fs::create_hard_link(a, fs::path(a).parent_path() / "backup-of-a.jpg");
    const auto id = trash_now({a, b});
    write_file(trash() / id / "manifest.json", write_trash_manifest(manifest_of(id)));

    EXPECT_EQ(undo_trash_command(id, env), json(2));
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(read_file(b), "B");
    EXPECT_FALSE(fs::exists(trash() / id));
}

TEST_F(UndoTrash, WithoutKeptRecordsOnlyTheFilesReturn) {
    const auto a = photo("a.jpg", "A");
    const auto id = trash_now({a});
    state.trash_batches.clear();  // as after a restart
    state.records = {record_for("/p/other.jpg")};
    EXPECT_EQ(undo_trash_command(id, env), json(1));
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(record_paths(), std::vector<std::string>{"/p/other.jpg"});

    // An empty batch returns its (empty) records and goes.
    write_file(trash() / "5" / "manifest.json", "[]");
    state.trash_batches["5"] = {};
    EXPECT_EQ(undo_trash_command("5", env), json(0));
    EXPECT_FALSE(fs::exists(trash() / "5"));
    EXPECT_TRUE(state.trash_batches.empty());
}

TEST_F(UndoTrash, OnlyAPlainFolderNameIsABatchId) {
    const auto a = photo("a.jpg", "A");
    const auto id = trash_now({a});
    fs::create_directories(trash() / "x");
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../trash/" + id, "a/b", "a\\b",
                                                           "a..b", "/" + id, std::string("x\0y", 3)})
        EXPECT_EQ(undo_trash_command(bad, env).error(), "invalid batch id") << bad;
    // A single full stop is fine; such a batch simply does not exist.
    EXPECT_EQ(undo_trash_command("1.5", env).error(), kNotFound);
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(trash() / id / "0_a.jpg"));
}

TEST_F(UndoTrash, NeverOverwritesAFileNowAtTheOriginalPath) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    state.records = {record_for(a), record_for(b)};
    const auto id = trash_now({a, b});
    write_file(a, "NEW");

    EXPECT_EQ(not_put_back(undo_trash_command(id, env)),
              (std::vector<std::vector<std::string>>{{a, "occupied"}}));
    EXPECT_EQ(read_file(a), "NEW");
    EXPECT_EQ(read_file(b), "B");
    EXPECT_EQ(manifest_of(id), (std::vector<ManifestEntry>{{a, "0_a.jpg", std::nullopt}}));
    EXPECT_EQ(read_file(trash() / id / "0_a.jpg"), "A");
    EXPECT_EQ(record_paths(), std::vector<std::string>{b});
    EXPECT_EQ(state.trash_batches.at(id).size(), 1u);

    fs::remove(a);
    EXPECT_EQ(undo_trash_command(id, env), json(1));
    EXPECT_EQ(read_file(a), "A");
    EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b}));
}

TEST_F(UndoTrash, AFailedMoveKeepsThatPhotoAsABatchThatCanBePutBackLater) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    const auto c = photo("c.jpg", "C");
    state.records = {record_for(a), record_for(b), record_for(c)};
    const auto id = trash_now({a, b, c});
    const auto stuck = trash() / id / "1_b.jpg";
    util::set_file_fault_hook([stuck](const util::FileAction& a) {
        return a.path == stuck && a.step == util::FileStep::Rename ? EIO : 0;
    });

    // The others come back all the same; the one that could not is named with the system's words.
    EXPECT_EQ(not_put_back(undo_trash_command(id, env)),
              (std::vector<std::vector<std::string>>{{b, "failed", util::system_error_text(EIO)}}));
    EXPECT_EQ(read_file(a) + read_file(c), "AC");
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(manifest_of(id), (std::vector<ManifestEntry>{{b, "1_b.jpg", std::nullopt}}));
    EXPECT_EQ(record_paths(), (std::vector<std::string>{a, c}));

    util::set_file_fault_hook(nullptr);
    EXPECT_EQ(undo_trash_command(id, env), json(1));
    EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b, c}));
    EXPECT_FALSE(fs::exists(trash() / id));
}

// Put back moves only what the batch stored. Whatever has taken a stored photo's name since (a
// link, even to a file of the system, a folder, a pipe, a hard link to another photo, a file of
// another size) stays where it is, nothing is moved to the photo's place, and the answer names
// the photo; so does one that a full disk keeps out. The rest of the batch comes back.
TEST_F(UndoTrash, OnlyWhatTheBatchStoredGoesBack) {
    const auto outside = photo("outside/secret.txt", "S");
    const auto other = photo("outside/other.jpg", "O");
    const auto as_link = [&](const fs::path& f) { fs::create_symlink(outside, f); };
    const auto as_folder = [](const fs::path& f) { fs::create_directory(f); };
    const auto as_pipe = [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); };
    const auto as_hard_link = [&](const fs::path& f) { fs::create_hard_link(other, f); };
    const auto resized = [](const fs::path& f) { write_file(f, "much longer than the photo was"); };
    const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
        {"link", as_link},           {"folder", as_folder}, {"pipe", as_pipe},
        {"hard link", as_hard_link}, {"resized", resized},
    };
    for (const auto& [what, replace] : cases) {
        const auto a = photo("a.jpg", "A");
        const auto b = photo("b.jpg", "B");
        state.records = {record_for(a), record_for(b)};
        const auto id = trash_now({a, b});
        const auto stored = trash() / id / "0_a.jpg";
        fs::remove(stored);
        replace(stored);

        EXPECT_EQ(not_put_back(undo_trash_command(id, env)),
                  (std::vector<std::vector<std::string>>{{a, "not_as_stored"}}))
            << what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(a))) << what;
        EXPECT_TRUE(fs::exists(fs::symlink_status(stored))) << what;
        EXPECT_EQ(read_file(b), "B") << what;
        EXPECT_EQ(record_paths(), std::vector<std::string>{b}) << what;
        fs::remove_all(trash());
        fs::remove(b);
        state.trash_batches.clear();
    }
    EXPECT_EQ(read_file(outside) + read_file(other), "SO");

    // Taken between the check and the move: what arrived goes back into the batch.
    const auto a = photo("a.jpg", "A");
    const auto id = trash_now({a});
    const auto stored = trash() / id / "0_a.jpg";
    util::set_file_fault_hook([&](const util::FileAction& act) {
        if (act.step == util::FileStep::Rename && act.path == stored && act.target && *act.target == a) {
            fs::remove(stored);
            fs::create_symlink(outside, stored);
        }
        return 0;
    });
    EXPECT_EQ(not_put_back(undo_trash_command(id, env)),
              (std::vector<std::vector<std::string>>{{a, "not_as_stored"}}));
    util::set_file_fault_hook(nullptr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(a)));
    EXPECT_TRUE(fs::is_symlink(stored));

    // A full disk, on either road back.
    for (const auto& moves : {util::FileFaultHook(), util::FileFaultHook(test::across_file_systems)}) {
        fs::remove_all(trash());
        const auto c = photo("c.jpg", "C");
        const auto full_id = trash_now({c});
        util::set_file_fault_hook([&](const util::FileAction& act) {
            if (act.target && *act.target == c) return ENOSPC;
            return moves ? moves(act) : 0;
        });
        EXPECT_EQ(not_put_back(undo_trash_command(full_id, env)),
                  (std::vector<std::vector<std::string>>{{c, "no_space", util::system_error_text(ENOSPC)}}));
        util::set_file_fault_hook(nullptr);
        EXPECT_EQ(read_file(trash() / full_id / "0_c.jpg"), "C");
        EXPECT_EQ(undo_trash_command(full_id, env), json(1));
        EXPECT_EQ(read_file(c), "C");
    }
}

// A photo whose folder is gone and cannot be made again (a file stands in its way, or the folder
// is refused) stays in the trash, told as such, and returns once its folder can be made.
TEST_F(UndoTrash, APhotoWhoseFolderCannotBeMadeWaitsInTheTrash) {
    const auto in_the_way = [](const fs::path& folder) {
        fs::remove_all(folder);
        write_file(folder, "not a folder");
        return std::function<void()>([folder] { fs::remove(folder); });
    };
    const auto refused = [](const fs::path& folder) {
        fs::remove_all(folder);
        util::set_file_fault_hook([folder](const util::FileAction& act) {
            return act.step == util::FileStep::MakeFolder && act.path == folder ? EACCES : 0;
        });
        return std::function<void()>([] { util::set_file_fault_hook(nullptr); });
    };
    const std::tuple<const char*, std::function<std::function<void()>(const fs::path&)>, int> cases[] = {
        {"a file in the way", in_the_way, ENOTDIR},
        {"a folder refused", refused, EACCES},
    };
    for (const auto& [what, block, error] : cases) {
        const auto a = photo("gone/a.jpg", "A");
        const auto b = photo("b.jpg", "B");
        state.records = {record_for(a), record_for(b)};
        const auto id = trash_now({a, b});
        const auto unblock = block(fs::path(a).parent_path());

        EXPECT_EQ(not_put_back(undo_trash_command(id, env)),
                  (std::vector<std::vector<std::string>>{{a, "no_folder", util::system_error_text(error)}}))
            << what;
        EXPECT_EQ(read_file(trash() / id / "0_a.jpg"), "A") << what;
        EXPECT_EQ(record_paths(), std::vector<std::string>{b}) << what;

        unblock();
        EXPECT_EQ(undo_trash_command(id, env), json(1)) << what;
        EXPECT_EQ(read_file(a), "A") << what;
        // Back at the place it had before the move.
        EXPECT_EQ(record_paths(), (std::vector<std::string>{a, b})) << what;
        fs::remove_all(dir.path() / "photos");
    }
}

// What a killed trashing or put-back leaves is read from where the files are: a photo at home is
// passed over, a batch copy of a photo that is also at home with the same bytes is the spare
// one, and neither stops the others.
TEST_F(UndoTrash, WorksFromWhereThePhotosAreNow) {
    const auto moved = photo("moved.jpg", "M");
    const auto home = photo("home.jpg", "H");
    const auto twin = photo("twin.jpg", "T");
    const auto changed = photo("changed.jpg", "OLD");
    const auto lost = (dir.path() / "photos" / "lost.jpg").string();
    const auto folder = trash() / "9";
    fs::create_directories(folder);
    fs::rename(moved, folder / "0_moved.jpg");
    write_file(folder / "2_twin.jpg", "T");
    write_file(folder / "3_changed.jpg", "C");
    write_file(changed, "NEW");
    write_file(folder / "manifest.json", write_trash_manifest({{moved, "0_moved.jpg", std::nullopt},
                                                               {home, "1_home.jpg", std::nullopt},
                                                               {twin, "2_twin.jpg", std::nullopt},
                                                               {changed, "3_changed.jpg", std::nullopt},
                                                               {lost, "4_lost.jpg", std::nullopt}}));

    // The list shows what is in the trash: not the photo that never left home.
    const auto listed = list_trash_command(env);
    ASSERT_TRUE(listed);
    std::vector<std::string> originals;
    for (const auto& p : (*listed)[0]["photos"]) originals.push_back(p["original"]);
    EXPECT_EQ(originals, (std::vector<std::string>{moved, twin, changed, lost}));

    EXPECT_EQ(not_put_back(undo_trash_command("9", env)),
              (std::vector<std::vector<std::string>>{{changed, "occupied"}, {lost, "lost"}}));
    EXPECT_EQ(read_file(moved), "M");
    EXPECT_EQ(read_file(home), "H");
    EXPECT_EQ(read_file(twin), "T");
    EXPECT_EQ(read_file(changed), "NEW");
    EXPECT_EQ(test::entry_names(folder), (std::vector<std::string>{"3_changed.jpg", "manifest.json"}));
    EXPECT_EQ(manifest_of("9"), (std::vector<ManifestEntry>{{changed, "3_changed.jpg", std::nullopt},
                                                            {lost, "4_lost.jpg", std::nullopt}}));
    // Emptying takes what is left.
    EXPECT_EQ(empty_trash_command(env), json(1));
    EXPECT_TRUE(trash_is_bare());
}

// Whatever step of a put-back fails, every photo is at home or listed in the batch, and a second
// put-back brings the rest home and leaves nothing behind.
TEST_F(UndoTrash, AFailureAtAnyStepLosesNothing) {
    const std::vector<std::pair<const char*, util::FileFaultHook>> ways{
        {"rename", nullptr}, {"copy", util::FileFaultHook(test::across_file_systems)}};
    for (const auto& [way, moves] : ways) {
        const std::vector<std::string> paths{photo("one/a.jpg", "A"), photo("two/b.jpg", "B"),
                                             photo("one/c.jpg", "C")};
        std::size_t steps = 0;
        {
            test::StepRecorder recorder(moves);
            const auto id = trash_now(paths);
            const auto before = recorder.count();
            ASSERT_EQ(undo_trash_command(id, env), json(3));
            steps = recorder.count() - before;
        }
        for (std::size_t n = 1; n <= steps; ++n) {
            util::set_file_fault_hook(moves);
            const auto id = trash_now(paths);
            auto failed = std::make_shared<test::SeenStep>();
            util::set_file_fault_hook(test::fail_nth_step(n, EIO, failed, moves));
            const auto answer = undo_trash_command(id, env);
            util::set_file_fault_hook(moves);
            ASSERT_FALSE(failed->path.empty()) << n;
            const auto where = std::string(way) + " step " + std::to_string(n) + " " +
                               std::string(util::file_step_name(failed->step)) + " " + failed->path.string();

            std::vector<std::string> listed;
            if (const auto list = list_trash_command(env); list && !list->empty())
                for (const auto& p : (*list)[0]["photos"]) {
                    const std::string original = p["original"];
                    listed.push_back(original);
                    const auto i = std::find(paths.begin(), paths.end(), original) - paths.begin();
                    EXPECT_EQ(read_file(p["stored_path"].get<std::string>()), std::string(1, "ABC"[i]))
                        << where;
                }
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const bool at_home = fs::exists(paths[i]);
                const bool in_list = std::find(listed.begin(), listed.end(), paths[i]) != listed.end();
                EXPECT_TRUE(at_home || in_list) << where << " " << paths[i];
                if (at_home) {
                    EXPECT_EQ(read_file(paths[i]), std::string(1, "ABC"[i])) << where;
                }
            }
            if (answer) {
                EXPECT_TRUE(listed.empty()) << where;
            }
            if (!listed.empty()) {
                EXPECT_TRUE(undo_trash_command(id, env)) << where;
            }
            EXPECT_EQ(empty_trash_command(env), json(0)) << where;
            for (std::size_t i = 0; i < paths.size(); ++i)
                EXPECT_EQ(read_file(paths[i]), std::string(1, "ABC"[i])) << where;
            EXPECT_TRUE(trash_is_bare()) << where;
            EXPECT_TRUE(test::temporaries_below(dir.path()).empty()) << where;
        }
        util::set_file_fault_hook(nullptr);
        fs::remove_all(dir.path() / "photos");
    }
}

// A pipe made at `path`, with a writer that keeps trying to open it without waiting: a reader
// that opened it and waits for bytes gets the end of the file instead of waiting for good.
class Pipe {
public:
    explicit Pipe(const fs::path& path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        writer_ = std::thread([this, path] {
            while (!stop_) {
                const int w = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (w >= 0) ::close(w);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~Pipe() {
        stop_ = true;
        writer_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

// A pipe where a photo or the batch's list used to be is not a regular file, and is never read:
// a read of it would wait until something writes into it.
TEST_F(UndoTrash, APipeInThePhotosPlaceIsNotARegularFile) {
    const auto a = photo("a.jpg", "A");
    const auto id = trash_now({a});
    const auto b = photo("b.jpg", "B");
    const auto other = trash_now({b});
    fs::remove(trash() / other / "manifest.json");
    const Pipe at_home(a);
    const Pipe as_list(trash() / other / "manifest.json");

    EXPECT_EQ(not_put_back(undo_trash_command(id, env)),
              (std::vector<std::vector<std::string>>{{a, "occupied"}}));
    EXPECT_EQ(read_file(trash() / id / "0_a.jpg"), "A");
    EXPECT_EQ(undo_trash_command(other, env).error(), util::system_error_text(EINVAL));
    EXPECT_EQ(list_trash_command(env)->size(), 1u);
}

// A batch is a folder of the trash itself. A link in a batch's place, to a folder that holds
// a plausible list and files (the batch moved elsewhere, or a folder made to pass for it), is
// neither put back nor emptied through; and a batch swapped for such a link once it is being put
// back is read, moved and settled as the folder that was opened, never through the link.
TEST_F(UndoTrash, NothingIsPutBackOrDeletedThroughALinkInABatchsPlace) {
    const auto a = photo("a.jpg", "A");
    const auto b = photo("b.jpg", "B");
    const auto id = trash_now({a, b});
    const auto elsewhere = dir.path() / "elsewhere";
    fs::rename(trash() / id, elsewhere);
    fs::create_directory_symlink(elsewhere, trash() / id);

    EXPECT_FALSE(undo_trash_command(id, env));
    EXPECT_EQ(empty_trash_command(env), json(0));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    EXPECT_EQ(test::entry_names(elsewhere),
              (std::vector<std::string>{"0_a.jpg", "1_b.jpg", "manifest.json"}));
    EXPECT_EQ(read_file(elsewhere / "0_a.jpg") + read_file(elsewhere / "1_b.jpg"), "AB");

    // The real batch again, and a decoy of the same shape that the link will lead to.
    fs::remove(trash() / id);
    fs::rename(elsewhere, trash() / id);
    const auto decoy = dir.path() / "decoy";
    fs::create_directories(decoy);
    fs::copy_file(trash() / id / "manifest.json", decoy / "manifest.json");
    write_file(decoy / "0_a.jpg", "D");
    write_file(decoy / "1_b.jpg", "E");
    const auto moved_away = trash() / "moved-away";
    bool swapped = false;
    util::set_file_fault_hook([&](const util::FileAction& act) {
        if (!swapped && act.step == util::FileStep::Open && act.path == trash() / id / "manifest.json") {
            swapped = true;
            fs::rename(trash() / id, moved_away);
            fs::create_directory_symlink(decoy, trash() / id);
        }
        return 0;
    });
    EXPECT_EQ(undo_trash_command(id, env), json(2));
    util::set_file_fault_hook(nullptr);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(read_file(a) + read_file(b), "AB");
    EXPECT_EQ(test::entry_names(decoy), (std::vector<std::string>{"0_a.jpg", "1_b.jpg", "manifest.json"}));
    EXPECT_EQ(read_file(decoy / "0_a.jpg") + read_file(decoy / "1_b.jpg"), "DE");
    EXPECT_TRUE(fs::is_symlink(trash() / id));
}

TEST_F(UndoTrash, RefusesEntriesThatPointOutsideTheBatchOrNowhere) {
    const auto victim = photo("victim.jpg", "V");
    const auto folder = trash() / "7";
    write_file(folder / "0_ok.jpg", "OK");
    write_file(folder / "2_rel.jpg", "R");
    const auto ok_path = (dir.path() / "back" / "ok.jpg").string();
    write_file(folder / "manifest.json", write_trash_manifest({{ok_path, "0_ok.jpg", std::nullopt},
                                                               {(dir.path() / "stolen.jpg").string(),
                                                                "../../../photos/victim.jpg", std::nullopt},
                                                               {"rel.jpg", "2_rel.jpg", std::nullopt}}));

    const auto answer = undo_trash_command("7", env);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error().find("rel.jpg"), std::string::npos) << answer.error();
    EXPECT_EQ(read_file(ok_path), "OK");
    EXPECT_EQ(read_file(victim), "V");
    EXPECT_FALSE(fs::exists(dir.path() / "stolen.jpg"));
    EXPECT_EQ(manifest_of("7").size(), 2u);
}

}  // namespace
