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
// Pages loaded from a string start in these rows under a data address, so loading(Load::String) is
// given no address to compare with.
constexpr const char* kString = "data:text/html;charset=utf-8;base64,PHA+";

TEST(ProgramNavigation, TheProgramsOwnCommitIsKnownByItsNavigationWhateverCommitsFirst)
{
    struct Row
    {
        const char* name;
        // Each row is a script of events played on a fresh object; the lambdas capture nothing, so
        // they convert to plain function pointers.
        void (*events)(ProgramNavigation&);
        // True when the document that stays is not the program's own.
        bool left;
    } rows[] = {
        {"the program's page commits",
         [](ProgramNavigation& n) {
             // The load is announced before its navigation starts, since the start is what ties a
             // number to the announcement.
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
             // No load was announced before this start, so number 2 is not the program's and its
             // commit means the page was left.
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
             // Number 7 never started here. The second load is still open, so this commit does not
             // settle the matter; number 8 does.
             n.committed(7);          // the engine's error page
             n.starting(8, kString, false);
             n.committed(8);
         },
         false},
        {"a navigation the page started just before the program's load commits first",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             // The address differs from the announced one, so number 3 is no candidate and the
             // announcement stays open for number 4.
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
             // The commit of 9 has to be remembered until now: with number 1 gone and no candidate
             // left, 9 is the document that stays.
             n.completed(1);
         },
         true},
        {"a load the engine refused at once leaves no mark for the next link",
         [](ProgramNavigation& n) {
             n.loading(Load::String);
             n.starting(1, kString, false);
             n.committed(1);
             n.loading(Load::Address, kPlayer);
             // Withdraws the announcement. Otherwise number 2, which starts at the same address,
             // would pass for the program's and the result would be false.
             n.refused();
             n.starting(2, kPlayer, false); // the listener's link to the same address
             n.committed(2);
         },
         true},
        {"a redirect keeps its navigation's number",
         [](ProgramNavigation& n) {
             // Announced without the final slash but started with it, so the comparison has to
             // accept both spellings.
             n.loading(Load::Address, "https://music.example");
             n.starting(5, "https://music.example/", false);
             // The new address matches nothing announced; number 5 stays the program's because it
             // was already a candidate.
             n.starting(5, "https://music.example/login", true);
             n.committed(5);
         },
         false},
        {"a redirect is never taken for the program's navigation",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             // The address matches, but the redirect flag keeps number 6 from becoming a
             // candidate, so number 7 is the one whose commit counts.
             n.starting(6, kPlayer, true);
             n.starting(7, kPlayer, false);
             n.committed(6);
             n.committed(7);
         },
         false},
        // Every navigation that starts at the program's address is a candidate until one commits.
        {"a listener's click to the same address starts before the program's load, which commits",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             n.starting(3, kPlayer, false); // the click
             n.starting(4, kPlayer, false); // the program's, which supersedes it
             // Ending without a commit removes number 3 alone; number 4 is still a candidate when
             // it commits.
             n.completed(3);
             n.committed(4);
         },
         false},
        {"an error page announced at the address before the program's navigation",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             n.starting(7, kPlayer, false);
             n.starting(8, kPlayer, false);
             n.committed(8);
             // Number 8 has already settled the load, so the late end of number 7 must not turn
             // the result into a departure.
             n.completed(7);
         },
         false},
        {"the candidate that commits decides, whichever it is",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             n.starting(3, kPlayer, false);
             n.starting(4, kPlayer, false);
             n.committed(3);
             n.completed(4);
         },
         false},
        {"a candidate that ends without its document leaves the others under way",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             n.starting(3, kPlayer, false);
             n.starting(4, kPlayer, false);
             n.completed(3);
             // Number 4 is still under way, so the foreign document does not count as a departure
             // yet.
             n.committed(9);
         },
         false},
        {"... and once every candidate ended without one, the other document stays",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             n.starting(3, kPlayer, false);
             n.starting(4, kPlayer, false);
             n.committed(9);
             // One candidate remains after this call; the result turns true only when number 4
             // ends as well.
             n.completed(3);
             n.completed(4);
         },
         true},
        {"once a candidate committed, a link to the same address is the listener's",
         [](ProgramNavigation& n) {
             n.loading(Load::Address, kPlayer);
             n.starting(1, kPlayer, false);
             n.committed(1);
             // The commit of number 1 closed the announcement, so an equal address no longer makes
             // a candidate.
             n.starting(2, kPlayer, false);
             n.committed(2);
         },
         true},
        {"a new engine starts with nothing left",
         [](ProgramNavigation& n) {
             n.loading(Load::String);
             n.starting(1, kString, false);
             n.committed(2);
             n.completed(1);
             // Without this call the row would end as left, since 2 committed and the only
             // candidate ended without a document.
             n.engineLost();
         },
         false},
    };
    for (const Row& row : rows)
    {
        ProgramNavigation navigation;
        row.events(navigation);
        // Only the state after the last event is checked, and a failing row does not stop the rows
        // after it.
        EXPECT_EQ(navigation.left(), row.left) << row.name;
    }
}

} // namespace
} // namespace zkm
