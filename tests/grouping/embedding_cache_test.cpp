// Embeddings kept across regroups and starts, with the real model beside the test executable.
#include "grouping/embedding_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "photo/fixtures.hpp"
#include "platform/folders.hpp"
#include "records.hpp"
#include "scan/record_log.hpp"

using namespace pelvor;
using namespace pelvor::grouping;
namespace fs = std::filesystem;

namespace {

const fs::path kModelFile = platform::executable_dir() / "models" / "mobilenetv2.onnx";

scan::FileStamp stamp_of_file(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return scan::stamp_of(st);
}

// A thumbnail-like JPEG whose picture depends on `seed`.
void write_thumbnail(const fs::path& file, int seed) {
    photo::testing::Buf px;
    for (std::uint32_t y = 0; y < 120; ++y)
        for (std::uint32_t x = 0; x < 160; ++x)
            px.insert(px.end(),
                      {std::uint8_t(x * seed), std::uint8_t(y * 2 + seed * 40), std::uint8_t((x ^ y) * 3)});
    photo::testing::write_file(
        file, photo::testing::jpeg(photo::testing::picture8(160, 120, photo::PixelLayout::RGB, px)));
}

std::vector<float> values_of(const SharedEmbedding& e) { return {e.values().begin(), e.values().end()}; }

std::size_t records_in(const fs::path& file, bool& whole) {
    const auto log = scan::read_record_log(file, {"PVEMBED\n", 2});
    whole = log && log->whole;
    return log ? log->records.size() : 0;
}

class KeptEmbeddings : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kModelFile)) GTEST_SKIP() << "mobilenetv2.onnx is not beside the test executable";
        dir = pelvor::test::temp_folder(
            "kept-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        file = dir / "scans" / kEmbeddingsFileName;
        model = stamp_of_file(kModelFile);
        for (const char* name : {"a", "b", "c"}) {
            images.push_back((dir / (std::string(name) + ".jpg")).string());
            write_thumbnail(images.back(), static_cast<int>(images.size()));
        }
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    fs::path dir, file;
    scan::FileStamp model;
    std::vector<std::string> images;
};

TEST_F(KeptEmbeddings, ComputedOnceThenKeptAcrossStartsWithoutReadingTheModel) {
    const auto a = images[0];
    std::vector<float> upright, turned;
    {
        EmbeddingCache cache(kModelFile, model, file);
        EXPECT_FALSE(cache.kept(a, 0));
        EXPECT_FALSE(cache.model_read());
        const auto e = cache.compute(a, 0);
        const auto t = cache.compute(a, 3);
        ASSERT_TRUE(e && t);
        EXPECT_TRUE(cache.model_read());
        EXPECT_EQ(cache.kept(a, 0), e);
        upright = values_of(e);
        turned = values_of(t);
        const auto plain = load_embedding_model(kModelFile);
        EXPECT_EQ(upright, compute_embedding(*plain, a, 0));  // the cache changes no value
        EXPECT_EQ(turned, compute_embedding(*plain, a, 3));
        EXPECT_FALSE(cache.compute(images[0] + ".missing", 0));
        cache.save();
    }
    EmbeddingCache restarted(kModelFile, model, file);
    ASSERT_TRUE(restarted.kept(a, 0) && restarted.kept(a, 3));
    EXPECT_EQ(values_of(restarted.kept(a, 0)), upright);
    EXPECT_EQ(values_of(restarted.kept(a, 3)), turned);
    EXPECT_FALSE(restarted.kept(a, 1));
    EXPECT_FALSE(restarted.model_read());

    // Another model file keeps nothing; an image written anew is embedded anew.
    scan::FileStamp other = model;
    ++other.seconds;
    EXPECT_FALSE(EmbeddingCache(kModelFile, other, file).kept(a, 0));
    write_thumbnail(a, 7);
    EXPECT_FALSE(EmbeddingCache(kModelFile, model, file).kept(a, 0));
}

TEST_F(KeptEmbeddings, NewOnesAreAppendedAndARewriteDropsImagesThatAreGone) {
    {
        EmbeddingCache cache(kModelFile, model, file);
        ASSERT_TRUE(cache.compute(images[0], 0) && cache.compute(images[1], 0));
        cache.save();
    }
    bool whole = false;
    EXPECT_EQ(records_in(file, whole), 2u);
    {
        EmbeddingCache cache(kModelFile, model, file);
        ASSERT_TRUE(cache.kept(images[0], 0));
        ASSERT_TRUE(cache.compute(images[2], 0));
        cache.save();
    }
    EXPECT_EQ(records_in(file, whole), 3u);
    EXPECT_TRUE(whole);

    // A save cut short leaves a torn tail: what comes before it is still good, and the next save
    // writes the file whole, without the images that are gone.
    fs::resize_file(file, fs::file_size(file) - 5);
    fs::remove(images[1]);
    EmbeddingCache cache(kModelFile, model, file);
    EXPECT_TRUE(cache.kept(images[0], 0));
    EXPECT_FALSE(cache.kept(images[2], 0));
    ASSERT_TRUE(cache.compute(images[2], 0));
    cache.save();
    EXPECT_EQ(records_in(file, whole), 2u);
    EXPECT_TRUE(whole);
    EmbeddingCache restarted(kModelFile, model, file);
    EXPECT_TRUE(restarted.kept(images[0], 0) && restarted.kept(images[2], 0));
}

// A file grown with junk after its records (a write gone wrong) keeps what it holds and is
// written again at the next save, even with nothing new to add.
TEST_F(KeptEmbeddings, AFileNotReadWholeIsWrittenAgainAtTheNextSave) {
    {
        EmbeddingCache cache(kModelFile, model, file);
        ASSERT_TRUE(cache.compute(images[0], 0));
        cache.save();
    }
    const auto good = fs::file_size(file);
    fs::resize_file(file, good + (std::uint64_t{64} << 20));
    {
        EmbeddingCache cache(kModelFile, model, file);
        EXPECT_TRUE(cache.kept(images[0], 0));
        cache.save();
    }
    EXPECT_EQ(fs::file_size(file), good);
    bool whole = false;
    EXPECT_EQ(records_in(file, whole), 1u);
    EXPECT_TRUE(whole);
}

// A regroup reads and checks the kept embeddings while it groups, then asks for its members all
// at once: what it gets is what kept() would give, file by file.
TEST_F(KeptEmbeddings, PreparedThenAskedForTogether) {
    std::vector<float> upright;
    {
        EmbeddingCache cache(kModelFile, model, file);
        const auto e = cache.compute(images[0], 0);
        ASSERT_TRUE(e && cache.compute(images[1], 0) && cache.compute(images[0], 3));
        upright = values_of(e);
        cache.save();
    }
    write_thumbnail(images[1], 9);  // changed since it was embedded
    EmbeddingCache restarted(kModelFile, model, file);
    restarted.prepare();
    EXPECT_TRUE(restarted.prepared());
    const std::vector<const std::string*> asked{&images[0], &images[1], &images[2], &images[0]};
    const auto got = restarted.kept_all(asked, 0);
    ASSERT_EQ(got.size(), 4u);
    ASSERT_TRUE(got[0] && got[3]);
    EXPECT_EQ(values_of(got[0]), upright);
    EXPECT_EQ(got[3], got[0]);
    EXPECT_FALSE(got[1]);
    EXPECT_FALSE(got[2]);
    EXPECT_TRUE(restarted.kept(images[0], 3));
    EXPECT_FALSE(restarted.model_read());
}

}  // namespace
