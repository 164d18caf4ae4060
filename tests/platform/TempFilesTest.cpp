#include "platform/TempFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace juce;
using namespace tavesk;

namespace
{
class PrivateFolderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_base = File::createTempFile("private");
        ASSERT_TRUE(m_base.createDirectory());
        m_runtime = m_base.getChildFile("runtime");
        m_tmp = m_base.getChildFile("tmp");
        ASSERT_TRUE(m_runtime.createDirectory());
        ASSERT_TRUE(m_tmp.createDirectory());
    }
    void TearDown() override { m_base.deleteRecursively(); }

    static mode_t modeOf(const File& f)
    {
        struct stat info
        {
        };
        return ::lstat(f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode : 0;
    }

    String runtimePath() const { return m_runtime.getFullPathName(); }
    String tmpPath() const { return m_tmp.getFullPathName(); }

    File m_base, m_runtime, m_tmp;
};

TEST_F(PrivateFolderTest, UsesTheRuntimeFolderClosedToOthers)
{
    const auto folder = platform::makePrivateFolder(runtimePath() + "/", tmpPath());
    EXPECT_EQ(folder, m_runtime.getChildFile("Tavesk"));
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);

    // An existing folder of ours that others can read is closed again.
    ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ(platform::makePrivateFolder(runtimePath(), tmpPath()), folder);
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);
}

TEST_F(PrivateFolderTest, FallsBackToAFreshFolderWhenTheRuntimeFolderIsUnusable)
{
    const auto decoy = m_base.getChildFile("decoy");
    ASSERT_TRUE(decoy.createDirectory());
    ASSERT_EQ(
        ::symlink(decoy.getFullPathName().toRawUTF8(), m_runtime.getChildFile("Tavesk").getFullPathName().toRawUTF8()),
        0);

    for (const auto& runtime : { runtimePath(), String(), String("relative/path") })
    {
        const auto folder = platform::makePrivateFolder(runtime, tmpPath());
        EXPECT_EQ(folder.getParentDirectory(), m_tmp) << runtime;
        EXPECT_TRUE(folder.getFileName().startsWith("Tavesk-")) << runtime;
        EXPECT_TRUE(S_ISDIR(modeOf(folder)));
        EXPECT_EQ(modeOf(folder) & 0777, 0700u);
    }
    EXPECT_EQ(decoy.getNumberOfChildFiles(File::findFilesAndDirectories), 0);
}

TEST_F(PrivateFolderTest, SharedFolderIsTheFirstThatIsThisUsersOwnAndClosedToOthers)
{
    const auto home = m_base.getChildFile("home/.cache/Tavesk/run");
    const auto shared = m_tmp.getChildFile("Tavesk-" + String((int) ::geteuid()));
    EXPECT_EQ(platform::makeSharedPrivateFolder(runtimePath(), tmpPath(), home), m_runtime.getChildFile("Tavesk"));
    EXPECT_EQ(platform::makeSharedPrivateFolder({}, tmpPath(), home), shared);
    EXPECT_EQ(modeOf(shared) & 0777, 0700u);

    // Folders others could have filled (with a lock and a socket of theirs) are passed over, the
    // runtime one as the shared one; the user's home is the last place, made with its parents.
    for (const auto& folder : { shared, m_runtime.getChildFile("Tavesk") })
        ASSERT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_EQ(platform::makeSharedPrivateFolder(runtimePath(), tmpPath(), home), home);
    EXPECT_EQ(modeOf(home) & 0777, 0700u);
    EXPECT_EQ(platform::makePrivateFolder(runtimePath(), tmpPath()).getParentDirectory(), m_tmp);

    if (::geteuid() == 0)
    {
        // Another user's folder under the shared name, closed as it should be, is still theirs.
        ASSERT_EQ(::chmod(shared.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_EQ(::chown(shared.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_EQ(platform::makeSharedPrivateFolder({}, tmpPath(), home), home);
    }
    EXPECT_EQ(platform::makeSharedPrivateFolder({}, m_base.getChildFile("missing").getFullPathName(), File()), File());
}

TEST_F(PrivateFolderTest, ExclusiveFilesCountUpInsteadOfReusingAName)
{
    const auto first = createExclusiveFile(m_tmp, "temp_ab", ".pem");
    const auto second = createExclusiveFile(m_tmp, "temp_ab", ".pem");
    const auto third = createExclusiveFile(m_tmp, "temp_ab", ".pem");
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first.file.getFileName(), "temp_ab.pem");
    EXPECT_EQ(second.file.getFileName(), "temp_ab(2).pem");
    EXPECT_EQ(third.file.getFileName(), "temp_ab(3).pem");
    EXPECT_EQ(modeOf(first.file) & 0777, 0600u);

    ASSERT_TRUE(writeFully(first.fd, "abc", 3));
    EXPECT_EQ(first.file.loadFileAsString(), "abc");
    for (const auto* created : { &first, &second, &third })
        ::close(created->fd);

    EXPECT_FALSE(createExclusiveFile(m_base.getChildFile("missing"), "x", ".log"));
    EXPECT_FALSE(createExclusiveFile(File(), "x", ".log"));
}
} // namespace
