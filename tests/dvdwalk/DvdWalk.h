// A DVD player's view of a VIDEO_TS folder or an ISO image, for tests: starting as a player
// does, it presses every button of every menu and still it reaches and records where each
// button leads.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace dvdwalk {

struct Place {
    // "menu vmgm 2" (its program chain), "menu vts 1 3" (title set, program chain),
    // "title 2 chapter 3" (title of the disc), "stop", "looping title 1" (a title that starts
    // over by itself), "playing title 1" (still playing when the walker gave up)
    std::string name;
    std::string key; // what tells two places apart (domain, title set, sector of the still)
    int buttons = 0;
    std::vector<std::string> leadsTo; // the key of the place each button leads to
    // For each button, the titles that played through on the way ("title 1"), in order.
    std::vector<std::vector<std::string>> via;
    // Titles played through before this place was reached (set while walking).
    std::vector<std::string> played;
};

struct Walk {
    std::string error; // empty when the disc opened and the walk finished
    std::string start; // key of the first place
    std::map<std::string, Place> places;
    // One line per place with its buttons and their destinations, in a stable order.
    std::string report() const;
};

Walk walk(const std::string& discPath, int maxPlaces = 200);

} // namespace dvdwalk
