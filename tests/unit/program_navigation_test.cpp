// Which document is the program's: navigations and commits are attributed by their numbers, whatever
// order the engine's events come in.
#include <gtest/gtest.h>

#include "engine/program_navigation.hpp"

namespace zkm
{
namespace
{

using Load = ProgramNavigation::Load;
constexpr const char* kPlayer = "https://music.example/player/";
constexpr const char* kString = "data:text/html;charset=utf-8;base64,PHA+";

TEST(ProgramNavigation, TheProgramsOwnCommitIsKnownByItsNavigationWhateverCommitsFirst)
{
    struct Row
    {
        const char* name;
        void (*events)(ProgramNavigation&);
        bool left;
    } rows[] = {
        {"the program's page commits",
         [](ProgramNavigation& n) {
             n.loading(Load::String);
             n.starting(1, kString, false);
             n.committed(1);
         },
         false},
        {"a link of the page replaces it",
         [](ProgramNavigation& n) {
             n.loading(Load::String);
             n.starting(1, kString, false);
             n.committed(1);
             n.starting(2, kPlayer, false);
             n.committed(2);
         },
         true},
        {"the engine's error page commits before the program's reload",
         [](ProgramNavigation& n) {
             n.loading(Load::String);
             n.starting(1, kString, false);
             n.committed(1);
             n.loading(Load::String); // the renderer crashed: the program loads its page again
             n.committed(7);          // the engine's error page
             n.starting(8, kString, false);
             n.committed(8);
         },
         false},
        {"a navigation the page started just before the program's load commits first",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             n.starting(3, "https://music.example/elsewhere", false);
             n.starting(4, kPlayer, false);
             n.committed(3);
             n.committed(4);
         },
         false},
        {"while the program's load is under way, another commit is not a departure yet",
         [](ProgramNavigation& n) {
             n.loading(Load::String);
             n.starting(1, kString, false);
             n.committed(9);
         },
         false},
        {"the program's navigation ended without its document: the other one stays",
         [](ProgramNavigation& n) {
             n.loading(Load::String);
             n.starting(1, kString, false);
             n.committed(9);
             n.completed(1);
         },
         true},
        {"a load the engine refused at once leaves no mark for the next link",
         [](ProgramNavigation& n) {
             n.loading(Load::String);
             n.starting(1, kString, false);
             n.committed(1);
             n.loading(Load::Address, kPlayer);
             n.refused();
             n.starting(2, kPlayer, false); // the listener's link to the same address
             n.committed(2);
         },
         true},
        {"a redirect keeps its navigation's number",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, "https://music.example");
             n.starting(5, "https://music.example/", false);
             n.starting(5, "https://music.example/login", true);
             n.committed(5);
         },
         false},
        {"a redirect is never taken for the program's navigation",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             n.starting(6, kPlayer, true);
             n.starting(7, kPlayer, false);
             n.committed(6);
             n.committed(7);
         },
         false},
        {"a new engine starts with nothing left",
         [](ProgramNavigation& n) {
             n.loading(Load::String);
             n.starting(1, kString, false);
             n.committed(2);
             n.completed(1);
             n.engineLost();
         },
         false},
    };
    for (const Row& row : rows)
    {
        ProgramNavigation navigation;
        row.events(navigation);
        EXPECT_EQ(navigation.left(), row.left) << row.name;
    }
}

} // namespace
} // namespace zkm
