// Upload jobs and the block-upload credentials request against the test peer.
#include "app/AppFixture.h"
#include "net/GetBlobCredentials.h"
#include "net/Uploader.h"
#include "core/VQMessage.h"
#include "net/PeerSuite.h"
#include "support/MessageLoop.h"
#include "support/WorkerResults.h"

#include <Poco/JSON/Parser.h>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace juce;
using namespace tavesk;
using tavesk::test::runLoopFor;
using tavesk::test::runLoopUntil;
using tavesk::test::TestPeer;

namespace
{
using Result = tavesk::test::WorkerResult;

// Runs upload jobs and the credentials job against the test peer and compares the messages they
// deliver with the bytes and requests the peer recorded. A test configures a job and hands it to
// run(), which puts it on the pool and runs the message loop until UploadResults holds a final
// result. All jobs of a test report to the same list, so a test with several jobs must clear it
// before the next one, or run() would return the earlier result at once. The two last upload tests
// add jobs to a pool themselves, because there the listener or the pool goes away while the job is
// still running.
class UploadResults : public tavesk::test::WorkerResultRecorder
{
public:
    void handleMessage(const Message& m) override
    {
        // The base does the recording; the count is kept beside it because it must still be
        // readable when this object is gone.
        WorkerResultRecorder::handleMessage(m);
        ++delivered;
    }

    // A result, unlike progress, is finished or carries a status.
    bool hasResult() const { return !all.empty() && (all.back().param2 == 1 || all.back().data1.isNotEmpty()); }

    std::vector<int> progress() const
    {
        // Picks the messages hasResult() passes over: not finished and without a status. A failure
        // has param2 0 as well, but its data1 holds at least "0", so it is left out.
        std::vector<int> percents;
        for (const auto& r : all)
            if (r.param2 == 0 && r.data1.isEmpty())
                percents.push_back(r.param1);
        return percents;
    }

    // Refers to the base's own list, so clearing it also makes hasResult() false again.
    std::vector<Result>& all = results;
    static inline int delivered = 0; // counts past the listener's life
};

Poco::Dynamic::Var parse(const String& json)
{
    return Poco::JSON::Parser().parse(json.toStdString());
}

// Bytes that differ from offset to offset, so a block from the wrong place is seen.
MemoryBlock patterned(size_t size)
{
    MemoryBlock bytes(size);
    auto* p = static_cast<uint8*>(bytes.getData());
    // Multiplying by 7 alone would repeat every 251 bytes; the i / 4096 term shifts the pattern at
    // each 4096 bytes. The three 4 MiB block starts used below, 0, 4194304 and 8388608, get the
    // bytes 0, 176 and 101, so a swapped block shows at its first byte.
    for (size_t i = 0; i < size; ++i)
        p[i] = (uint8) ((i * 7 + i / 4096) % 251);
    return bytes;
}

// The end is exclusive, as in FileBlock: 16384 to 40000 gives 23616 bytes. The range must lie
// within the block of memory, as nothing here checks it.
std::string slice(const MemoryBlock& bytes, size_t start, size_t end)
{
    return std::string(static_cast<const char*>(bytes.getData()) + start, end - start);
}

class UploaderTest : public tavesk::test::PeerSuite<tavesk::test::AppTest>
{
protected:
    void SetUp() override
    {
        // This override hides the one in PeerSuite, so the peer's reset has to be called by name.
        PeerSuite::SetUp();
        ASSERT_TRUE(folder.createDirectory());
        api = String(peer->httpsUrl()) + "/api";
        // Sends the app's session API calls to the peer instead of a real server.
        openApp().replaceConfiguration(std::make_shared<const Configuration>("{\"sessionapi\":\"" + api + "\"}"));
    }

    void TearDown() override
    {
        // Jobs are told to stop and given up to 5 s before the folder goes, since a running one
        // may still be reading a file in it.
        pool.removeAllJobs(true, 5000);
        folder.deleteRecursively();
    }

    String api;

    // Runs the job on the pool until its result has arrived, and returns that result.
    Result run(ThreadPoolJob* job)
    {
        // With true the pool deletes the job once it has finished, so a caller must not touch the
        // job after run().
        pool.addJob(job, true);
        EXPECT_TRUE(runLoopUntil([&] { return results.hasResult(); }, 20000));
        // After a timeout an empty Result is returned, so the caller's checks fail one by one
        // instead of reading the back of a list that may be empty.
        return results.hasResult() ? results.all.back() : Result {};
    }

    File fileOf(const String& name, const MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile(name);
        // JUCE's replaceWithData() deletes the file when it is given no bytes, so an empty file
        // has to be made with create().
        EXPECT_TRUE(bytes.isEmpty() ? file.create().wasOk() : file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    static bool isRequestTo(const Poco::JSON::Object& e, const std::string& prefix)
    {
        // rfind() with position 0 tries the start of the path alone, which makes this a "begins
        // with" test.
        return e.optValue<std::string>("type", "") == "request"
               && e.optValue<std::string>("path", "").rfind(prefix, 0) == 0;
    }

    // Whether any request reached the peer's storage or API.
    static bool peerWasAsked()
    {
        // Looks at the journal as it stands, without waiting, so it is asked after the jobs have
        // delivered their results.
        const auto entries = peer->journal();
        for (size_t i = 0; i < entries->size(); ++i)
            if (isRequestTo(*entries->getObject((unsigned) i), "/storage/")
                || isRequestTo(*entries->getObject((unsigned) i), "/api"))
                return true;
        return false;
    }

    String storage(const std::string& path) const { return String(peer->httpsUrl() + "/storage/" + path); }

    // Declared before the pool and therefore destroyed after it, so jobs the pool is still
    // stopping have a living listener.
    UploadResults results;
    ThreadPool pool { 2 };
    // The random name keeps test processes running side by side out of each other's files.
    File folder { File::getSpecialLocation(File::tempDirectory)
                      .getChildFile("uploads-" + String::toHexString(Random::getSystemRandom().nextInt64())) };
};
} // namespace

TEST_F(UploaderTest, EachKindOfPutSendsItsBodyAndAnswersWithTheHeadersWhenTheBodyIsEmpty)
{
    peer->loadScenario(R"({"storage":{"status":200}})");
    const auto bytes = patterned(50000);
    const auto file = fileOf("whole.bin", bytes);
    StringPairArray headers;
    headers.set("x-ms-blob-type", "BlockBlob");

    struct Case
    {
        // Names the case in failure output and is also the storage path it puts to, so the cases
        // cannot overwrite one another.
        const char* what;
        std::function<void(Uploader&, const String&)> set;
        std::string sent;
        String resultName;
    };
    const Case cases[] = {
        { "memory", [&](Uploader& u, const String& a) { u.setPutData(a, bytes, headers); }, slice(bytes, 0, 50000),
          "" },
        { "range",
          [&](Uploader& u, const String& a) {
              // Starts and ends inside the file of 50000 bytes, so sending the whole file, or
              // reading from its beginning, would show in the stored bytes.
              u.setPutData(a, FileBlock { file, 16384, 40000 }, headers);
          },
          slice(bytes, 16384, 40000), "" },
        { "file",
          [&](Uploader& u, const String& a) { u.setPutFile(a, file.getFullPathName(), "uploads/whole.bin", headers); },
          slice(bytes, 0, 50000), "uploads/whole.bin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        results.all.clear();
        auto* job = new Uploader(&results, false);
        c.set(*job, storage(c.what));
        // Read before run(), after which the job may already be deleted.
        EXPECT_EQ(job->verb, "PUT");
        const auto result = run(job);

        // A put is given no id by its caller and reports 119; a post reports the id passed to
        // setPostRequest().
        EXPECT_EQ(result.id, 119);
        EXPECT_EQ(result.param1, 100);
        EXPECT_EQ(result.param2, 1);
        EXPECT_EQ(result.data2, c.resultName);
        // With an empty body, data1 is a JSON object of the answer's headers, in which the status
        // line is itself a key with an empty value.
        const auto answer = parse(result.data1).extract<Poco::JSON::Object::Ptr>();
        EXPECT_TRUE(answer->has("HTTP/1.1 200 OK"));
        EXPECT_EQ(answer->getValue<std::string>("HTTP/1.1 200 OK"), "");
        // The quote is part of the ETag's value and has to survive the way through JSON.
        EXPECT_EQ(answer->getValue<std::string>("ETag").rfind("\"0x", 0), 0u);
        EXPECT_EQ(peer->stored("/storage/" + std::string(c.what)), c.sent);

        const auto request = peer->waitFor([&](const Poco::JSON::Object& e)
                                           { return isRequestTo(e, "/storage/" + std::string(c.what)); });
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(TestPeer::headerOf(*request, "x-ms-blob-type"), "BlockBlob");
    }
}

TEST_F(UploaderTest, PostOfTwoFilesCountsA201AsSuccessAndNamesTheLastFile)
{
    peer->loadScenario(R"({"upload":{"status":201,"body":"{\"saved\":2}"}})");
    const auto first = fileOf("first.txt", patterned(1000));
    const auto second = fileOf("second.pdf", patterned(3000));
    StringPairArray parameters, files, headers;
    parameters.set("folder", "inbox");
    files.set("files[0]", first.getFullPathName());
    files.set("files[1]", second.getFullPathName());
    headers.set("X-Purpose", "test");

    auto* job = new Uploader(&results, false);
    // 164 is the id the result must carry back. The cookies are an argument of their own, apart
    // from the other headers.
    job->setPostRequest(peer->httpsUrl() + "/upload/upload.php", 164, parameters, files, "tavesk.sid=sid-ann", headers);
    const auto result = run(job);

    EXPECT_EQ(result.id, 164);
    EXPECT_EQ(result.param1, 100);
    EXPECT_EQ(result.param2, 1);
    // A body that is not empty is handed on as it came, in place of the JSON of headers that an
    // empty one yields.
    EXPECT_EQ(result.data1, "{\"saved\":2}");
    EXPECT_EQ(result.data2, "second.pdf");
    EXPECT_EQ(peer->stored("upload/first.txt"), slice(patterned(1000), 0, 1000));
    EXPECT_EQ(peer->stored("upload/second.pdf"), slice(patterned(3000), 0, 3000));

    const auto request = peer->waitFor([](const Poco::JSON::Object& e) { return isRequestTo(e, "/upload/"); });
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(TestPeer::headerOf(*request, "Cookie"), "tavesk.sid=sid-ann");
    EXPECT_EQ(TestPeer::headerOf(*request, "X-Purpose"), "test");
    // The "folder" parameter is not among the parts: two files and one parameter give two entries.
    const auto parts = request->getArray("parts");
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ(parts->getObject(1)->getValue<std::string>("filename"), "second.pdf");
}

TEST_F(UploaderTest, FailuresCarryTheStatusAndBodyOrNoResponse)
{
    peer->loadScenario(R"({"api":{"addfile":{"status":404,"body":"no such session"}}})");
    StringPairArray parameters;
    parameters.set("action", "addfile");

    auto* notFound = new Uploader(&results, false);
    notFound->setPostRequest(peer->httpsUrl() + "/api", 164, parameters, {}, {}, {});
    const auto answer = run(notFound);
    // A failed answer uses the fields differently from a success: data1 holds the status and data2
    // the body.
    EXPECT_EQ(answer.param1, 0);
    EXPECT_EQ(answer.param2, 0);
    EXPECT_EQ(answer.data1, "404");
    EXPECT_EQ(answer.data2, "no such session");

    results.all.clear();
    auto* unreachable = new Uploader(&results, true);
    // Port 1 of the local machine, where no server is expected to listen, so the connection itself
    // fails.
    unreachable->setPutData("http://127.0.0.1:1/storage/x", MemoryBlock("abc", 3), {});
    const auto none = run(unreachable);
    EXPECT_EQ(none.id, 119);
    EXPECT_EQ(none.param2, 0);
    // "0" stands in for a status when no answer came at all. It is not empty, which is how
    // hasResult() tells this failure from progress.
    EXPECT_EQ(none.data1, "0");
    EXPECT_EQ(none.data2, "createInputStream == nullptr");
    // The failure is the only message: no progress was reported for a body that never went out.
    EXPECT_EQ(results.all.size(), 1u);
}

TEST_F(UploaderTest, HeadersWithLineBreaksAreRefusedBeforeAnythingIsSent)
{
    struct Case
    {
        const char* what;
        String name, value, cookies;
    };
    // A line break would end the header early: "a\r\nX-Injected: 1" would reach the server as a
    // second header. A lone CR or LF is covered too, in the name, the value and the cookies.
    const Case cases[] = {
        { "value with CR LF", "x-ms-meta", "a\r\nX-Injected: 1", "" },
        { "value with LF", "x-ms-meta", "a\nb", "" },
        { "name with CR", "x\rname", "v", "" },
        { "cookie with LF", "x-ms-meta", "v", "sid=1\nX-Injected: 1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        results.all.clear();
        StringPairArray headers;
        headers.set(c.name, c.value);
        auto* job = new Uploader(&results, false);
        // setPutData() takes no cookies, so the cookie case has to go out as a post.
        if (c.cookies.isEmpty())
            job->setPutData(storage("h"), MemoryBlock("abc", 3), headers);
        else
            job->setPostRequest(peer->httpsUrl() + "/api", 164, {}, {}, c.cookies, {});
        const auto result = run(job);
        EXPECT_EQ(result.param2, 0);
        // The refusal looks to the listener just like a server that cannot be reached.
        EXPECT_EQ(result.data1, "0");
        EXPECT_EQ(result.data2, "createInputStream == nullptr");
    }
    // Asked once at the end: the journal is not reset between the cases, so it covers them all.
    EXPECT_FALSE(peerWasAsked());
}

TEST_F(UploaderTest, ProgressOfA40000BytePutComesInThreeSteps)
{
    auto* job = new Uploader(&results, true);
    job->setPutData(storage("progress"), patterned(40000), {});
    const auto result = run(job);

    // The body goes out in pieces of 16384 bytes: 16384 of 40000 is 40.96 %, 32768 is 81.92 %, and
    // the last 7232 bytes complete it. The fractions are cut off, not rounded.
    EXPECT_EQ(results.progress(), (std::vector<int> { 40, 81, 100 }));
    // Three progress messages and the result, which also has param1 100 but is told apart by its
    // param2 of 1.
    ASSERT_EQ(results.all.size(), 4u);
    for (const auto& r : results.all)
        EXPECT_EQ(r.id, 119);
    EXPECT_EQ(result.param2, 1);
}

TEST_F(UploaderTest, BodiesThatCannotBeSentFailClearlyWithoutARequest)
{
    const auto vanished = fileOf("vanished.bin", patterned(100));
    const auto shrunk = fileOf("shrunk.bin", patterned(200));
    const auto huge = folder.getChildFile("huge.bin");
    {
        // Sparse: a size of 2 GiB without the disk space.
        FileOutputStream out(huge);
        ASSERT_TRUE(out.openedOk());
        out.flush();
        // truncate() needs an existing file, which opening the stream has made. 2147483648 is one
        // more than the largest signed 32-bit number, so this is the smallest size that no longer
        // fits one.
        ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), (off_t) 2147483648LL), 0);
    }

    struct Case
    {
        const char* what;
        std::function<void(Uploader&)> set;
        String why;
    };
    // The lambdas hold references to the files above and run only in the loop, where the damage to
    // the files is done after the job has been set up.
    const Case cases[] = {
        { "file removed after it was chosen",
          [&](Uploader& u) { u.setPutFile(storage("a"), vanished.getFullPathName(), "a", {}); },
          "Cannot read the file vanished.bin" },
        { "block past the end of a file that shrank",
          [&](Uploader& u) {
              u.setPutData(storage("b"), FileBlock { shrunk, 50, 150 }, {});
          },
          "Cannot read the file shrunk.bin" },
        { "file of 2 GiB", [&](Uploader& u) { u.setPutFile(storage("c"), huge.getFullPathName(), "c", {}); },
          "The request body of 2147483648 bytes is too large" },
        { "form file removed after it was chosen",
          [&](Uploader& u)
          {
              StringPairArray files;
              files.set("files[0]", vanished.getFullPathName());
              u.setPostRequest(peer->httpsUrl() + "/upload/upload.php", 164, {}, files, {}, {});
          },
          "Cannot read the file vanished.bin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        results.all.clear();
        auto* job = new Uploader(&results, true);
        // The job is set up before the file is removed or cut, so the failure has to be noticed
        // when the job runs.
        c.set(*job);
        // JUCE's deleteFile() also returns true when there is no file, so this holds in the later
        // rounds as well.
        ASSERT_TRUE(vanished.deleteFile());
        if (c.why.contains("shrunk"))
        {
            // The block runs from 50 to 150 and the file now ends at 120: its start can still be
            // read, but 30 bytes are missing.
            ASSERT_EQ(::truncate(shrunk.getFullPathName().toRawUTF8(), 120), 0);
        }
        const auto result = run(job);
        // No progress came before the failure, though this job is set up like the one in the
        // progress test.
        EXPECT_EQ(results.all.size(), 1u);
        EXPECT_EQ(result.param2, 0);
        EXPECT_EQ(result.data1, "0");
        EXPECT_EQ(result.data2, c.why);
    }
    EXPECT_FALSE(peerWasAsked());
}

TEST_F(UploaderTest, BlockCredentialsListTheBlocksInOrderAndTheirPutsSendTheRightBytes)
{
    // 10 MiB makes two full blocks of 4194304 bytes and a last one of 2097152, so both a full and
    // a short block are covered.
    const auto bytes = patterned(10485760);
    const auto file = fileOf("report.bin", bytes);
    auto blocks = std::make_shared<BlockUpload>();
    // The job fills the shared blocks object, which is read here only after run() has returned its
    // result.
    const auto result = run(new GetBlobCredentials(&results, &pool, blocks, "Report 1.bin", file.getFullPathName(),
                                                   "u7", "tavesk.sid=sid-ann", api));

    EXPECT_EQ(result.id, 165);
    EXPECT_EQ(result.param1, 100);
    EXPECT_EQ(result.param2, 1);
    EXPECT_EQ(result.data2, "");
    EXPECT_EQ(blocks->fileSize, 10485760);
    ASSERT_EQ(blocks->blockIds.size(), 3);
    ASSERT_EQ(blocks->blockData.size(), 3u);
    // Ends are exclusive, so each block begins at the number where the one before it ended,
    // without gap or overlap.
    const int64 ranges[][2] = { { 0, 4194304 }, { 4194304, 8388608 }, { 8388608, 10485760 } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(blocks->blockData[(size_t) i].start, ranges[i][0]);
        EXPECT_EQ(blocks->blockData[(size_t) i].end, ranges[i][1]);
        // Base64 turns 32 bytes into 44 characters, the last of them a "=".
        EXPECT_EQ(blocks->blockIds[i].length(), 44);
        EXPECT_TRUE(blocks->blockIds[i].endsWith("="));
    }
    EXPECT_NE(blocks->blockIds[0], blocks->blockIds[1]);

    const auto request = peer->waitFor([](const Poco::JSON::Object& e) { return isRequestTo(e, "/api"); });
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(TestPeer::headerOf(*request, "Cookie"), "tavesk.sid=sid-ann");
    const auto fields = request->getArray("fields");
    ASSERT_EQ(fields->size(), 6u);
    std::vector<std::string> names, values;
    for (size_t i = 0; i < fields->size(); ++i)
    {
        // A form field is journaled as a pair, name first and value second, in the order it was
        // sent.
        names.push_back(fields->getArray((unsigned) i)->getElement<std::string>(0));
        values.push_back(fields->getArray((unsigned) i)->getElement<std::string>(1));
    }
    EXPECT_EQ(names,
              (std::vector<std::string> { "action", "userid", "filename", "filepath", "filesize", "blocklist" }));
    EXPECT_EQ(values[0], "blobcredentials");
    EXPECT_EQ(values[1], "u7");
    EXPECT_EQ(values[2], "Report 1.bin");
    // The job was given the full path but sends the bare file name, so the local folder is not
    // disclosed. The display name "Report 1.bin" goes separately as "filename".
    EXPECT_EQ(values[3], "report.bin");
    EXPECT_EQ(values[4], "10485760");
    // Offsets are written as JSON strings, not numbers, and the entries follow the order of
    // blockIds.
    EXPECT_EQ(values[5], "[{\"start\":\"0\",\"end\":\"4194304\",\"id\":\"" + blocks->blockIds[0].toStdString()
                             + "\"},{\"start\":\"4194304\",\"end\":\"8388608\",\"id\":\""
                             + blocks->blockIds[1].toStdString()
                             + "\"},{\"start\":\"8388608\",\"end\":\"10485760\",\"id\":\""
                             + blocks->blockIds[2].toStdString() + "\"}]");

    // Each block as the controller sends it: its range of the file, to the address the answer names.
    const auto answer = parse(result.data1).extract<Poco::JSON::Array::Ptr>();
    ASSERT_EQ(answer->size(), 3u);
    // Goes from the last block to the first, so a put that relied on the blocks before it having
    // been sent would store the wrong bytes.
    for (int i = 2; i >= 0; --i)
    {
        const auto record = answer->getObject((unsigned) i);
        // Ties record i to block i before its path is used; otherwise the right bytes could go to
        // another block's address.
        ASSERT_EQ(record->getValue<std::string>("blockid"), blocks->blockIds[i].toStdString());
        results.all.clear();
        auto* put = new Uploader(&results, false);
        put->setPutData(String(peer->httpsUrl() + record->getValue<std::string>("path")), blocks->blockData[(size_t) i],
                        {});
        EXPECT_EQ(run(put).param2, 1);
        EXPECT_EQ(peer->stored(record->getValue<std::string>("path")),
                  slice(bytes, (size_t) ranges[i][0], (size_t) ranges[i][1]));
    }
}

TEST_F(UploaderTest, BlockListsOfSmallEmptyAndVanishedFiles)
{
    const auto vanished = fileOf("gone.bin", patterned(10));
    struct Case
    {
        const char* what;
        File file;
        std::string list;
        int blockCount;
    };
    // 4194304 bytes must give one block and no empty second one; an empty file gives no block at
    // all.
    const Case cases[] = {
        { "exactly one block", fileOf("one.bin", patterned(4194304)), "[{\"start\":\"0\",\"end\":\"4194304\",\"id\":\"",
          1 },
        { "empty file", fileOf("empty.bin", {}), "[]", 0 },
        { "file removed after it was chosen", vanished, "[]", 0 },
    };
    // Done after the cases are built, as a File holds only the path and not an open file.
    ASSERT_TRUE(vanished.deleteFile());
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        results.all.clear();
        // Without this the wait below could be satisfied by the request of the case before.
        peer->reset();
        auto blocks = std::make_shared<BlockUpload>();
        const auto result =
            run(new GetBlobCredentials(&results, &pool, blocks, "x", c.file.getFullPathName(), "u1", {}, api));
        // A missing file is not an error at this stage: the request goes out with size "0" and an
        // empty list, like that of an empty file.
        EXPECT_EQ(result.param2, 1);
        EXPECT_EQ(blocks->blockIds.size(), c.blockCount);
        EXPECT_EQ((int) blocks->blockData.size(), c.blockCount);

        const auto request = peer->waitFor([](const Poco::JSON::Object& e) { return isRequestTo(e, "/api"); });
        ASSERT_NE(request, nullptr);
        const auto fields = request->getArray("fields");
        ASSERT_EQ(fields->size(), 6u);
        EXPECT_EQ(fields->getArray(4)->getElement<std::string>(1), c.blockCount == 0 ? "0" : "4194304");
        // Compares the beginning only, because the id that follows is not known beforehand. For
        // "[]" that beginning is the whole list.
        EXPECT_EQ(fields->getArray(5)->getElement<std::string>(1).rfind(c.list, 0), 0u);
    }
}

TEST_F(UploaderTest, AJobWhoseListenerIsGoneDeliversNothing)
{
    peer->loadScenario(R"({"storage":{"fault":"slow","delayms":500}})");
    // The count is static because the listener is gone when it is compared.
    const int before = UploadResults::delivered;
    {
        UploadResults shortLived;
        auto* job = new Uploader(&shortLived, true);
        job->setPutData(storage("late"), patterned(40000), {});
        pool.addJob(job, true);
        // Makes sure the job has sent its request and is held by the slow answer when the listener
        // is destroyed at the end of this block.
        ASSERT_NE(peer->waitFor([](const Poco::JSON::Object& e) { return isRequestTo(e, "/storage/late"); }), nullptr);
    }
    ASSERT_TRUE(runLoopUntil([&] { return pool.getNumJobs() == 0; }, 10000));
    // The job has left the pool by now; the extra time lets a message it may have posted reach the
    // loop before the count is compared.
    runLoopFor(100);
    EXPECT_EQ(UploadResults::delivered, before);
}

TEST_F(UploaderTest, DestroyingThePoolStopsARunningUpload)
{
    peer->loadScenario(R"({"storage":{"fault":"slow","delayms":35000}})");
    // An unsigned 32-bit counter, so the difference taken below stays right even if it wraps in
    // between.
    const auto started = Time::getMillisecondCounter();
    {
        // A pool of its own, so that leaving the block destroys it while the upload is under way.
        ThreadPool own(1);
        auto* job = new Uploader(&results, true);
        job->setPutData(storage("held"), patterned(100), {});
        own.addJob(job, true);
        ASSERT_NE(peer->waitFor([](const Poco::JSON::Object& e) { return isRequestTo(e, "/storage/held"); }), nullptr);
    }
    // The pool itself waits 5 s for a job that does not stop; the peer would hold this one for 35 s.
    EXPECT_LT(Time::getMillisecondCounter() - started, 5000u);
    // Gives a late message the chance to arrive, so that the check for no result means something.
    runLoopFor(100);
    EXPECT_FALSE(results.hasResult());
    peer->reset();
}
