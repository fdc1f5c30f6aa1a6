// The embeddings of image files kept across regroups and across starts, and the model that
// makes new ones.
//
// A process keeps one cache per model file (as it is on disk) and embeddings file. The model is
// read from its file when the first picture has to be embedded, so at most once per process and
// never when every embedding is already kept. The embeddings file ("embeddings.bin" in the scans
// folder) holds every embedding computed from a thumbnail or preview under the image file's path,
// size and time and the quarter turns, for the model file it was computed with. It is read when
// a regroup first needs an embedding it does not have; embeddings computed later are appended to
// it, and it is rewritten whole (without the entries of images that are gone) when it is damaged,
// belongs to another model, or holds more replaced entries than live ones.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "grouping/embedding.hpp"
#include "grouping/review.hpp"
#include "scan/file_stamp.hpp"

namespace pelvor::grouping {

// The file's name in the scans folder.
inline constexpr const char* kEmbeddingsFileName = "embeddings.bin";

class EmbeddingCache final : public EmbeddingSource {
public:
    // The process's cache for this model file, whose metadata is `model_stamp` now, and this
    // embeddings file (none: kept in memory only). A model file that changed gets a new cache.
    static std::shared_ptr<EmbeddingCache> of(const std::filesystem::path& model,
                                              const scan::FileStamp& model_stamp,
                                              const std::optional<std::filesystem::path>& file);

    EmbeddingCache(std::filesystem::path model, scan::FileStamp model_stamp,
                   std::optional<std::filesystem::path> file);

    SharedEmbedding kept(const std::string& image_file, unsigned quarter_turns) override;
    // Under one hold of the lock, the image files checked on all cores.
    std::vector<SharedEmbedding> kept_all(std::span<const std::string* const> image_files,
                                          unsigned quarter_turns) override;
    SharedEmbedding compute(const std::string& image_file, unsigned quarter_turns) override;
    bool ready() override;
    // Remembered for the life of the process: a regroup that meets the same keeper and member
    // again does not read their embeddings again.
    bool stays(const SharedEmbedding& keeper, const SharedEmbedding& member) override;

    // Reads the embeddings file and checks every image file it names against the file as it is
    // now, once: a regroup does it while it groups. Later calls return at once.
    void prepare();
    bool prepared() const { return prepared_.load(); }

    // Writes what was computed since the file was read or last saved, and the whole file again
    // when it was damaged. Failures are ignored: the embeddings stay in memory and are written
    // by a later save.
    void save();

    // Whether the model file has been read by this process.
    bool model_read() const;

private:
    struct Entry {
        scan::FileStamp image;  // the image file the embeddings were made from
        bool checked = false;   // the file was found unchanged in this process
        std::array<SharedEmbedding, 4> turns;
    };

    void load_file();  // with mutex_ held
    const EmbeddingModel* model();
    std::vector<std::uint8_t> context() const;

    const std::filesystem::path model_file_;
    const scan::FileStamp model_stamp_;
    const std::optional<std::filesystem::path> file_;

    std::once_flag model_once_;
    std::optional<EmbeddingModel> model_;
    std::atomic<bool> model_read_{false};
    std::atomic<bool> prepared_{false};

    mutable std::mutex mutex_;
    bool file_read_ = false;
    bool appendable_ = false;       // the file is ours, whole, and what we last read or wrote
    bool damaged_ = false;          // the file is there but was not read whole: save() rewrites it
    std::size_t file_records_ = 0;  // records in it, replaced ones included
    std::size_t vectors_ = 0;       // embeddings held in `entries_`
    std::unordered_map<std::string, Entry> entries_;
    std::vector<std::pair<std::string, unsigned>> unsaved_;

    // Answers of stays() by the two embeddings' values. An answer holds both embeddings, so that
    // their memory cannot come back as other values under the same address.
    struct Answer {
        bool stays;
        SharedEmbedding keeper, member;
    };
    struct PairHash {
        std::size_t operator()(const std::pair<const float*, const float*>& p) const;
    };
    struct AnswerShard {
        std::mutex mutex;
        std::unordered_map<std::pair<const float*, const float*>, Answer, PairHash> answers;
    };
    std::array<AnswerShard, 64> answers_;
};

}  // namespace pelvor::grouping
