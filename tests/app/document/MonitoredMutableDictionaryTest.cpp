/*
 * Checks that the monitored dictionary posts, through the notification center it is given, each
 * registered observer name with that observer's object after every notifying change, and that
 * several threads can share it. The first test logs each post together with the entry count seen
 * at that moment, so it also checks that the change is already applied when observers run. The
 * second test has four threads write disjoint keys while an observer reads the dictionary back
 * inside each post.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/document/MonitoredMutableDictionary.h"

using platform::Value;

TEST(MonitoredMutableDictionary, SettersPostEveryRegisteredNameAndRemovalsNone) {
    platform::NotificationCenter center;
    MonitoredMutableDictionary dict(&center);
    const int first = 0, second = 0;
    dict.addObserver(&first, "First");
    dict.addObserver(&second, "Second");
    std::vector<std::string> posted;
    // Each entry records the name, which registered object came with it, and count() read from
    // inside the post; "?" would mark an object the dictionary was never given.
    auto token = center.addObserver("", nullptr, [&](const platform::Notification& n) {
        posted.push_back(n.name +
                         (n.object == &first    ? ":first"
                          : n.object == &second ? ":second"
                                                : ":?") +
                         " " + std::to_string(dict.count()));
    });

    dict.setObject(1, "a");
    dict.setValue(2, "b");
    // Two entries added at once give one post per name, both seeing count 4, not one post per
    // entry.
    dict.addEntriesFromDictionary({{"c", 3}, {"d", 4}});
    // Neither NoNotify call nor removeObjectForKey posts: e is added then removed (count 5, then
    // 4) and a is removed (3) silently.
    dict.setObjectNoNotify(5, "e");
    dict.setValueNoNotify(Value(), "e");
    dict.removeObjectForKey("a");
    // Once Second is unregistered, the null-value removal of b (count 3 to 2) posts only First,
    // the last expected entry.
    dict.removeObserver("Second");
    dict.setValue(Value(), "b"); // a null value removes the key
    center.removeObserver(token);

    EXPECT_EQ(posted, (std::vector<std::string>{"First:first 1", "Second:second 1", "First:first 2",
                                                "Second:second 2", "First:first 4", "Second:second 4",
                                                "First:first 2"}));
    EXPECT_EQ(dict.keyEnumerator(), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(dict.objectForKey("c"), Value(3));
    EXPECT_FALSE(dict.valueForKey("b"));
    EXPECT_EQ(dict.copy(), (platform::Dictionary{{"c", 3}, {"d", 4}}));
    // Level 1 indents the braces by four spaces and each entry by eight, each written as key =
    // value;.
    EXPECT_EQ(dict.descriptionWithLocale(1), "    {\n        c = 3;\n        d = 4;\n    }");
}

TEST(MonitoredMutableDictionary, ThreadsShareItSafely) {
    platform::NotificationCenter center;
    MonitoredMutableDictionary dict(&center);
    int object = 0;
    dict.addObserver(&object, "Changed");
    std::atomic<int> posts{0};
    // The counter is atomic because four threads write at once and each write posts; calling
    // count() inside the post would hang the test if a post blocked readers of the dictionary.
    auto token = center.addObserver("Changed", &object, [&](const platform::Notification&) {
        ++posts;
        (void)dict.count(); // observers may read it
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                // Keys k<thread>_<i> never repeat across threads, so 4 × 250 writes leave exactly
                // 1000 entries and 1000 posts.
                dict.setObject(i, "k" + std::to_string(t) + "_" + std::to_string(i));
                (void)dict.objectForKey("k0_0");
            }
        });
    for (auto& th : threads)
        th.join();
    center.removeObserver(token);
    EXPECT_EQ(dict.count(), 1000u);
    EXPECT_EQ(posts, 1000);
}
