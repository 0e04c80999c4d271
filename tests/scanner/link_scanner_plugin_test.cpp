// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// Both plug-ins loaded through the host, answering for pages read by the real tokenizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/host_bridge.h"
#include "host/html_page.h"
#include "host/plugin_loader.h"

namespace halvik::scanner {
namespace {

// Loads the video and audio plug-ins through LinkScannerPlugin::load and checks what they say
// about pages that the host has decoded and tokenized. The tests on links ask the C++ wrapper. The
// two tests on the tag handler go below it: they call the plug-in's table with a hand-built
// HalvikHostPage whose parseXmlWithHandler entry is replaced. The replacements find the test's
// state through activeRecorder and activeCall, so these must be set before the table is called. A
// failed load is recorded here with its reason and gives null, without ending the test.
std::unique_ptr<LinkScannerPlugin> loadPlugin(const std::string& path) {
    std::string error;
    auto plugin = LinkScannerPlugin::load(path, error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// Takes raw bytes, not decoded text, so a row can carry its own meta charset and malformed bytes.
HtmlPage page(const std::string& html) { return HtmlPage::fromBytes(html); }

TEST(LinkScannerPlugin, AnswersFromItsTable) {
    const auto video = loadPlugin(HALVIK_VIDEO_PLUGIN);
    const auto audio = loadPlugin(HALVIK_AUDIO_PLUGIN);
    // loadPlugin only records a failure, so the test must stop here before a null plug-in is
    // dereferenced.
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->className(), "VideoScannerLinked");
    EXPECT_EQ(audio->className(), "AudioScannerLinked");
    EXPECT_EQ(video->nameOfScanner(), "Video (Linked)");
    EXPECT_EQ(audio->nameOfScanner(), "Audio (Linked)");
    for (const auto* plugin : {video.get(), audio.get()}) {
        EXPECT_TRUE(plugin->acceptTitle());
        EXPECT_TRUE(plugin->acceptDescription());
        EXPECT_TRUE(plugin->acceptKeywords());
        EXPECT_FALSE(plugin->filterIdenticalPages());
        EXPECT_TRUE(plugin->useObjectExtensionsAsFileType());
    }
}

TEST(LinkScannerPlugin, DescriptionIsTheKeyWithoutATranslation) {
    // In the C locale gettext returns the message key itself, whatever languages the environment
    // asks for. The locale is set for the whole process and stays set after this test.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(loadPlugin(HALVIK_VIDEO_PLUGIN)->descriptionOfScanner(), "Looks for linked video files and streams.");
    EXPECT_EQ(loadPlugin(HALVIK_AUDIO_PLUGIN)->descriptionOfScanner(), "Looks for linked audio files and streams.");
}

// gettext keeps what it looked up, so the German answers are asked in a child process.
TEST(LinkScannerPlugin, DescriptionIsGermanFromTheCatalogueBesideThePlugin) {
    // Never returns: the answer leaves the child as its exit code, 0 for the expected description
    // and 1 for another text or a failed load. Called outside EXPECT_EXIT it would end the whole
    // test program.
    const auto german = [](const char* path, const char* expected) {
        // LANGUAGE picks the catalogue, but gettext ignores it in the plain C locale, so the next
        // line moves to another locale. Both are in place before the description is first looked
        // up.
        setenv("LANGUAGE", "de", 1);
        std::setlocale(LC_ALL, "C.UTF-8");
        std::string error;
        const auto plugin = LinkScannerPlugin::load(path, error);
        // A plug-in that did not load is null; the && keeps it from being asked for its
        // description.
        std::exit(plugin && plugin->descriptionOfScanner() == expected ? 0 : 1);
    };
    // Environment and locale change in the child only, so the tests that expect the untranslated
    // key are not disturbed. The empty pattern matches whatever the child writes to standard
    // error.
    EXPECT_EXIT(german(HALVIK_VIDEO_PLUGIN, "Sucht nach verlinkten Videodateien und -streams."),
                ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(german(HALVIK_AUDIO_PLUGIN, "Sucht nach verlinkten Audiodateien und -streams."),
                ::testing::ExitedWithCode(0), "");
}

TEST(LinkScannerPlugin, AcceptsPagesByTheExtensionsOfTheirLinks) {
    struct Row {
        std::string html;
        bool video;
        bool audio;
    };
    // What decides is the text after the last dot of the link's last path component, compared
    // without regard to ASCII case. So "x.mp4.html" counts as html and passes neither plug-in,
    // while "clip.Mpeg" passes as video. Only opening a and area tags that the tokenizer reports
    // count: the same text inside a script, comment, title or textarea is no tag.
    const Row rows[] = {
        {"<a href=\"song.MP3\">x</a>", false, true},  // three letters are lower-cased first
        {"<A HREF=\"clip.Mpeg\">x</A>", true, false},
        {"<a href=\"trailer.movie\">", true, false},
        {"<a href=\"x.MoViE\">", true, false},
        {"<area href=\"x.wav\">", false, true},
        {"<AREA HREF=x.avi>", true, false},
        {"<abbr href=\"x.wav\">", false, false},  // four letters beginning with A, not AREA
        {"<b href=\"x.mp4\"><p href=\"x.mp3\"><i href=x.avi>", false, false},
        {"</a href=\"x.mp4\"></area href=\"x.wav\">", false, false},  // closing tags
        {"<a>x</a><a href=\"\">y</a><a href>z</a>", false, false},
        {"<a href=\"x.mp3?id=1\">", false, false},                 // the extension is "mp3?id=1"
        {"<a href=\"x.mp3#t=5\">", false, false},                  // the extension is "mp3#t=5"
        {"<a href=\"play.php?file=/songs/a.mp3\">", false, true},  // the last component is "a.mp3"
        {"<a href=\"movie.swf\"><a href=\"clip.viv\">", false, false},
        {"<a href=\"x.ra\">", false, true},
        {"<a href=\"x.AU\">", false, true},
        {"<a href=\"x.Rm\">", true, false},
        {"<a href=\"x.qt\">", true, false},
        {"<a href=\"x.AIFF\"><a href=\"y.midi\">", false, true},
        {"<a href=\"x.DivX\">", true, false},
        {"<a href=\"x.mpv2\">", true, false},
        {"<a href=\"x.3g2\">", true, false},
        {"<a href=\"x.m4a\">", false, true},
        {"<a href=\"x.mp4s\"><a href=\"x.m\"><a href=\"x\"><a href=\"x.movies\">", false, false},
        {"<a href=\"video.mp4/\">", true, false},  // a trailing separator ends no component
        {"<a href=\"x.mp4.html\">", false, false},
        {"<a href=\"x&#46;mp4\">", true, false},  // character references are decoded
        {"<a href=\"x.m&#x70;3\">", false, true},
        {"<a href=\"x.AV\xC4\xB0\">", false, false},  // U+0130 lower-cases to two code units
        {"<a href=\"x.MP\xC3\xA9G\"><a href=\"x.\xC3\xA4u\">", false, false},
        {"<a title=\"a\" HrEf=x.avi>", true, false},          // the attribute name ignores case
        {"<a href=\"x.txt\" href=\"x.avi\">", false, false},  // the first of two attributes counts
        {"<script>var s = '<a href=\"x.mp4\">';</script>", false, false},
        {"<!-- <a href=\"x.mp4\"> -->", false, false},
        {"<title><a href=\"x.mp4\"></title><textarea><a href=\"x.mp3\"></textarea>", false, false},
        {"<style>a[x='<a href=x.mp4>']{}</style><noframes><a href=x.mp4></noframes>", false, false},
        {"<a href=\"x.mp4\"", false, false},  // cut off by the end of the page
        {"<p>text <a href='a.html'>a</a> <a href='b.mpg'>b</a> <img src='c.mp3'>", true, false},
    };
    const auto video = loadPlugin(HALVIK_VIDEO_PLUGIN);
    const auto audio = loadPlugin(HALVIK_AUDIO_PLUGIN);
    ASSERT_TRUE(video && audio);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.html);
        // One parsed page serves all four questions, so an earlier question must not change the
        // answer to a later one.
        const HtmlPage html = page(row.html);
        EXPECT_EQ(video->acceptHTML(html), row.video);
        EXPECT_EQ(audio->acceptHTML(html), row.audio);
        // The list is non-empty exactly when the page is accepted. That holds for these rows
        // because their passing links are all valid URL references; "%zz.avi" in the next test
        // shows the two answers differing.
        EXPECT_EQ(!video->objectsOfHTML(html).empty(), row.video);
        EXPECT_EQ(!audio->objectsOfHTML(html).empty(), row.audio);
    }
}

TEST(LinkScannerPlugin, ListsEachNormalizedLinkOnce) {
    struct Row {
        std::string html;
        std::vector<std::u16string> links;
    };
    // clang-format off
    const Row rows[] = {
        {"<p>no links</p><a href=x.html>", {}},
        {"<a href=\"a.mp4\"><a href=\"./a.mp4\"><a href=\"a.mp4#t=5\">", {u"a.mp4"}},
        {"<a href=\"HTTP://Example.COM:80/v/x.avi\"><area href=\" http://example.com/v/../v/x.avi \">"
         "<a href=\"http://example.com/v/y.avi\">",
         {u"http://example.com/v/x.avi", u"http://example.com/v/y.avi"}},
        {"<a href=\"%zz.avi\">", {}},  // passes, but is no URL reference: not listed
        {"<a href=\"my clip.avi\">", {u"my%20clip.avi"}},
        {"<meta charset=shift_jis><a href=\"v\xA0.mp4\">", {u"v%EF%BF%BD.mp4"}},  // a decoding error stays
        {"<meta charset=\"gb2312\"><a href=\"x\x81\x40.mp4\">", {u"x%E4%B8%82.mp4"}},
        {"<meta charset=\"iso-2022-kr\"><a href=\"x.mp4\">", {}},
        {"<svg><title><a href=\"x.mp4\">", {u"x.mp4"}},
        {"<svg><![CDATA[ > <a href=\"x.mp4\"> ]]></svg>", {}},
        {"<frameset><script><a href=\"x.mp4\">", {u"x.mp4"}},
        {"<a href=\"http://b\xC3\xBC" "cher.DE/x.mp4\">", {u"http://b%C3%BCcher.de/x.mp4"}},
        {"<a href=\"a/../c:d.mp4\">", {u"./c:d.mp4"}},
        // decoded values, one after the other
        {"<a href=\"a&amp;.mp4\"><a href=\"b&amp;.mp4\"><a href=\"a&#38;.mp4\">", {u"a&.mp4", u"b&.mp4"}},
    };
    // clang-format on
    const auto video = loadPlugin(HALVIK_VIDEO_PLUGIN);
    ASSERT_TRUE(video);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.html);
        EXPECT_EQ(video->objectsOfHTML(page(row.html)), row.links);
    }
    // Accepting looks only at the extension, here avi, and does not ask whether the link can be
    // normalized. The page is therefore accepted although its list is empty.
    EXPECT_TRUE(video->acceptHTML(page("<a href=\"%zz.avi\">")));
}

// The plug-in's set of links grows its table as links come; repeats on either side of a growth
// are still listed once, and no distinct link is lost.
TEST(LinkScannerPlugin, ListsEachLinkOnceAmongThousands) {
    const auto video = loadPlugin(HALVIK_VIDEO_PLUGIN);
    ASSERT_TRUE(video);
    std::string repeats;
    // 4500 links with three distinct values, then one new value at the very end. The repeats must
    // not fill the set or hide the late d.mp4.
    for (int i = 0; i < 1500; ++i) repeats += "<a href=a.mp4><a href=b.mp4><a href=c.mp4>";
    repeats += "<a href=d.mp4>";
    EXPECT_EQ(video->objectsOfHTML(page(repeats)),
              (std::vector<std::u16string>{u"a.mp4", u"b.mp4", u"c.mp4", u"d.mp4"}));

    std::string distinct;
    // The first round puts in v0 to v2999, and the second repeats every one of them after the set
    // has grown to hold them all. 6000 links must give 3000 entries.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3000; ++i) distinct += "<a href=v" + std::to_string(i) + ".mp4>";
    }
    const std::vector<std::u16string> listed = video->objectsOfHTML(page(distinct));
    EXPECT_EQ(listed.size(), 3000u);
    // The order is by code units, not by number: "v10.mp4" comes before "v2.mp4".
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    // Equal entries stand side by side in a sorted list, so comparing neighbours is enough to find
    // a repeat. Together with the size this shows that no distinct link was lost.
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
}

// A host that passes the real parse through, recording what the plug-in's handler answers.
struct Recorder {
    // The plug-in's own handler and context, stored by recordingParse before the real parse
    // starts, because recordingHandler calls them for every tag.
    HalvikTagHandler handler;
    void* context;
    // One entry for each reported tag, in page order; true asks the parse to stop.
    std::vector<bool> answers;
};

// The context received here is the Recorder, not the plug-in's. The plug-in's handler gets its own
// context back and all other arguments unchanged, and its answer is returned as it is, so the
// parse stops where it would without the recorder.
bool recordingHandler(const HalvikHostPage* source, const HalvikUnichar* characters, HalvikText name,
                      HalvikRange nameRange, HalvikRange tagRange, uint32_t kind, uint32_t flags, uint32_t reserved,
                      void* context) {
    auto* recorder = static_cast<Recorder*>(context);
    const bool answer =
        recorder->handler(source, characters, name, nameRange, tagRange, kind, flags, reserved, recorder->context);
    recorder->answers.push_back(answer);
    return answer;
}

// The signature of parseXmlWithHandler has no room for a pointer of the test's own, so
// recordingParse finds its Recorder here. It must point to a live Recorder before the plug-in's
// table is called.
Recorder* activeRecorder = nullptr;

// Keeps the plug-in's handler and puts recordingHandler in its place for the real parse. The real
// parse is taken from hostOperations(), since the table the page carries leads back to this
// function and would recurse without end.
void recordingParse(const HalvikHostPage* html, HalvikTagHandler handler, void* context, bool isMutable) {
    activeRecorder->handler = handler;
    activeRecorder->context = context;
    hostOperations().parseXmlWithHandler(html, recordingHandler, activeRecorder, isMutable);
}

// With every tag reported and with only the tags the plug-in declares, the handler stops the
// parse exactly when the yes/no question is settled.
TEST(LinkScannerPlugin, HandlerStopsTheParseOnlyWhenAYesNoQuestionIsSettled) {
    const auto video = loadPlugin(HALVIK_VIDEO_PLUGIN);
    ASSERT_TRUE(video);
    const HtmlPage html =
        page("<html><body><p>a</p><abbr>b</abbr><a href=x.html>b</a><Area href=c.avi><a href=d.avi>d</a></body>");
    // A copy, so replacing one entry leaves the host's own table as it was for the other tests.
    HalvikHostOperations operations = hostOperations();
    operations.parseXmlWithHandler = recordingParse;
    struct Row {
        const char* host;
        HalvikTagNames handledTags;
        std::vector<bool> acceptAnswers;
        std::size_t objectsAnswers;
    };
    // An empty set of names has every tag reported. When links are listed, the parse goes on after
    // the nine tags of the first row with a, /a and /body, which makes 12. With the plug-in's
    // names only a, /a, area, a, /a are reported: the yes/no question ends at the third, a listing
    // sees all 5.
    const Row rows[] = {
        // html, body, p, /p, abbr, /abbr, a, /a, then the passing area: the parse ends there.
        {"every tag", {}, {false, false, false, false, false, false, false, false, true}, 12},
        {"the plug-in's tags", video->table().handledTags, {false, false, true}, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        // Holds pointers to operations and html, so both must outlive the calls below.
        const HalvikHostPage hostPage{&operations, &html, row.handledTags};
        Recorder accept{};
        activeRecorder = &accept;
        EXPECT_TRUE(video->table().acceptHTML(&hostPage, {}, {}, {}));
        // Comparing the whole sequence also shows that no tag is reported after the one that
        // answered true.
        EXPECT_EQ(accept.answers, row.acceptAnswers);

        Recorder objects{};
        activeRecorder = &objects;
        int received = 0;
        // The callback captures nothing, so it converts to a plain function pointer; the counter
        // travels through the context argument.
        video->table().objectsOfHTML(
            &hostPage, {}, [](void* count, HalvikText) { ++*static_cast<int*>(count); }, &received);
        // c.avi and d.avi. The second is reached only if the handler goes on past the link that
        // already settles the yes/no question.
        EXPECT_EQ(received, 2);
        EXPECT_EQ(objects.answers.size(), row.objectsAnswers);  // none stopping the parse
        EXPECT_EQ(std::count(objects.answers.begin(), objects.answers.end(), true), 0);
    }
}

// A host whose parse reports one tag with the arguments of the current row.
struct HandlerCall {
    // Start of the page's text, or null. Both ranges are a location and a length in code units
    // counted from here.
    const HalvikUnichar* characters;
    HalvikRange nameRange;
    HalvikRange tagRange;
};
// Points to the call of the row being tested; oneTagParse reads it, so it is set before each
// acceptHTML.
const HandlerCall* activeCall = nullptr;

// Calls the handler once and drops its answer, as no further tag follows that a stop could
// prevent. The kind is HALVIK_TAG_START for every row, even the closing tag, so the handler has to
// recognize that one from the characters and ranges.
void oneTagParse(const HalvikHostPage* html, HalvikTagHandler handler, void* context, bool) {
    // With null characters the name is null too, rather than a pointer computed from null.
    const HalvikText name{
        activeCall->characters != nullptr ? activeCall->characters + activeCall->nameRange.location : nullptr,
        activeCall->nameRange.length};
    handler(html, activeCall->characters, name, activeCall->nameRange, activeCall->tagRange, HALVIK_TAG_START, 0, 0,
            context);
}

TEST(LinkScannerPlugin, HandlerRefusesWhatIsNoOpeningLinkTag) {
    const auto video = loadPlugin(HALVIK_VIDEO_PLUGIN);
    ASSERT_TRUE(video);
    const HtmlPage html = page("<a href=x.avi></a>");
    // Points into the text owned by html, which must stay alive while the rows are used.
    const HalvikUnichar* characters = html.text().data();
    HalvikHostOperations operations = hostOperations();
    operations.parseXmlWithHandler = oneTagParse;
    const HalvikHostPage hostPage{&operations, &html, {}};
    struct Row {
        const char* what;
        HandlerCall call;
        bool accepted;
    };
    // In "<a href=x.avi></a>" the opening tag covers code units 0 to 13 with its name at 1, and
    // the closing tag covers 14 to 17 with its name at 16. Each refused row changes only what it
    // names, so its refusal has one cause.
    const Row rows[] = {
        {"the opening tag", {characters, {1, 1}, {0, 14}}, true},
        {"no characters", {nullptr, {1, 1}, {0, 14}}, false},
        {"a tag range of two code units", {characters, {1, 1}, {0, 2}}, false},
        {"the closing tag", {characters, {16, 1}, {14, 4}}, false},
        {"a name of two code units", {characters, {1, 2}, {0, 14}}, false},
        {"an empty name", {characters, {1, 0}, {0, 14}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        activeCall = &row.call;
        // Only one tag is reported, so the answer for the page is the handler's answer for that
        // tag.
        EXPECT_EQ(video->table().acceptHTML(&hostPage, {}, {}, {}), row.accepted);
    }
}

TEST(PluginLoader, ExplainsWhatIsNoPlugin) {
    const std::string text = ::testing::TempDir() + "/not-a-plugin.so";
    // The temporary stream is flushed and closed at the end of this statement, so the text is in
    // the file before load opens it.
    std::ofstream(text) << "plain text\n";
    struct Row {
        std::string path;
        std::string reason;
    };
    const Row rows[] = {
        {text, "it is not a plug-in (not a shared object)"},
        {HALVIK_LIBRARY, "it is not a link-scanner plug-in"},
        {::testing::TempDir() + "/missing.so", "No such file"},
        {"video-link-scanner.so", "No such file"},  // a bare name is not searched for
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::string error;
        // A failed load gives null and puts the explanation in error; error starts empty for each
        // row, so no earlier message can satisfy the checks.
        EXPECT_EQ(LinkScannerPlugin::load(row.path, error), nullptr);
        EXPECT_NE(error.find("Failed to load plug-in " + row.path + ": "), std::string::npos) << error;
        // Looked for apart from the prefix, so a message may hold more text around the reason.
        EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace halvik::scanner
