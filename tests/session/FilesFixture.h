#pragma once

// Uploads, office documents and screenshots against the test peer's session API and storage. The
// application records its message boxes instead of showing them, the file chooser hands over the
// test's file, and the text-entry dialog is answered by clicking its "Okay".
#include "session/SessionFixture.h"
#include "support/ScopedEnvironment.h"
#include "ui/CustomBubbleMessage.h"
#include "ui/GenericDialogComponent.h"

#include <Poco/JSON/Parser.h>
#include <Poco/URI.h>

#include <map>
#include <string>

namespace tavesk::test
{
class BoxRecordingApp : public tavesk::MainApp
{
public:
    struct Box
    {
        juce::String title, message;
    };

    void showMessageBoxAsync(juce::MessageBoxIconType, const juce::String& title, const juce::String& message,
                             const juce::String&, juce::Component*,
                             juce::ModalComponentManager::Callback* callback) override
    {
        boxes.push_back({ title, message });
        // Closed at once with "Okay", as a user would.
        if (callback != nullptr)
            juce::MessageManager::callAsync(
                [callback]
                {
                    callback->modalStateFinished(0);
                    delete callback;
                });
    }

    std::vector<Box> boxes;
};

class FilesTest : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        configure("s3");
    }

    // The application again, with the peer's https session API and the given storage.
    BoxRecordingApp& configure(const std::string& storage)
    {
        auto& application = openApp<BoxRecordingApp>();
        application.setSetting("runonce", 1);
        const std::string https = peer->httpsUrl();
        application.replaceConfiguration(std::make_shared<const tavesk::Configuration>(
            R"({"brand":"Acme","fqdn":")" + site() + R"(","sessionapi":")" + https + R"(/api","storagetype":")"
            + storage + R"(","sessionfiles":"/files"})"));
        boxApp = &application;
        return application;
    }

    tavesk::BrowserController& controllerWithFile(const juce::File& file)
    {
        auto& controller = makeController();
        controller.files().setFileChooser([file](const juce::String&, std::function<void(const juce::File&)> chosen)
                                          { chosen(file); });
        return controller;
    }

    // Clicks "Okay" in the text-entry dialog the controller opened last, after typing the name
    // when one is given.
    static void answerDialog(tavesk::BrowserController& controller, const juce::String* name = nullptr)
    {
        auto* window = dynamic_cast<juce::DialogWindow*>(controller.files().getTextEntryWindow());
        ASSERT_NE(window, nullptr);
        auto* dialog = dynamic_cast<tavesk::GenericDialogComponent*>(window->getContentComponent());
        ASSERT_NE(dialog, nullptr);
        if (name != nullptr)
            dialog->getTextField().setText(*name, false);
        dialog->getOkButton().triggerClick();
    }

    // A file of the given size under the test's folder, byte i being i * 7 % 251.
    juce::File makeFile(const juce::String& name, int64_t size)
    {
        auto file = root.getChildFile(name);
        juce::FileOutputStream out(file);
        out.setPosition(0);
        out.truncate();
        juce::MemoryBlock chunk(1 << 20);
        for (int64_t written = 0; written < size;)
        {
            const auto n = (size_t) std::min<int64_t>((int64_t) chunk.getSize(), size - written);
            for (size_t i = 0; i < n; ++i)
                chunk[i] = (char) ((written + (int64_t) i) * 7 % 251);
            out.write(chunk.getData(), n);
            written += (int64_t) n;
        }
        return file;
    }

    static std::string contentOf(const juce::File& file, int64_t start = 0, int64_t end = -1)
    {
        juce::MemoryBlock data;
        file.loadFileAsData(data);
        const auto stop = end < 0 ? (int64_t) data.getSize() : end;
        return std::string(static_cast<const char*>(data.getData()) + start, (size_t) (stop - start));
    }

    using Fields = std::map<std::string, std::string>;

    // The session API requests of an action, their form fields by name, oldest first.
    static std::vector<Fields> apiRequests(const std::string& action)
    {
        std::vector<Fields> found;
        const auto journal = peer->journal();
        for (unsigned i = 0; i < journal->size(); ++i)
        {
            const auto entry = journal->getObject(i);
            if (entry->optValue<std::string>("type", "") != "request" || !entry->has("fields"))
                continue;
            Fields fields;
            const auto pairs = entry->getArray("fields");
            for (unsigned p = 0; p < pairs->size(); ++p)
                fields[pairs->getArray(p)->getElement<std::string>(0)] = pairs->getArray(p)->getElement<std::string>(1);
            if (fields["action"] == action)
                found.push_back(fields);
        }
        return found;
    }

    // The paths of the PUT requests the storage got, oldest first.
    static std::vector<std::string> puts()
    {
        std::vector<std::string> paths;
        const auto journal = peer->journal();
        for (unsigned i = 0; i < journal->size(); ++i)
        {
            const auto entry = journal->getObject(i);
            if (entry->optValue<std::string>("type", "") == "request"
                && entry->getValue<std::string>("method") == "PUT")
                paths.push_back(entry->getValue<std::string>("path"));
        }
        return paths;
    }

    static bool waitForAction(const std::string& action, int timeoutMs = 10000)
    {
        return runLoopUntil([&] { return !apiRequests(action).empty(); }, timeoutMs);
    }

    bool waitForBox(int timeoutMs = 10000)
    {
        return runLoopUntil([&] { return !boxApp->boxes.empty(); }, timeoutMs);
    }

    // The upload menu command through to the name dialog's answer.
    void uploadFromMenu(tavesk::BrowserController& controller)
    {
        controller.files().filesCommand(22);
        answerDialog(controller);
    }

    BoxRecordingApp* boxApp = nullptr;
    ScopedEnvironment extraCa { "TAVESK_EXTRA_CA", peer->caFile().c_str() };
};
} // namespace tavesk::test
