/*
 * Explores a disc breadth first by replay: walk keeps a queue of button paths, and for each button
 * of a queued place it has replay open the disc anew and press the whole path. After opening and
 * after each press, settle runs the player until something ends the run, and describes that point
 * as a Place. The key of the Place decides whether walk has met it before, so menus that lead back
 * to each other do not keep the walk going. Only a failure to open the disc sets the walk's error;
 * a playback error becomes a place of its own.
 */
#include "DvdWalk.h"

#include <dvdnav/dvdnav.h>
#include <dvdread/ifo_read.h>

#include <deque>
#include <memory>
#include <set>
#include <sstream>

namespace dvdwalk {

namespace {

struct NavCloser {
    void operator()(dvdnav_t* nav) const { dvdnav_close(nav); }
};
using Nav = std::unique_ptr<dvdnav_t, NavCloser>;

// Gives an empty handle and fills `error` on failure. A handle that dvdnav_open has set despite
// failing is closed by hand, since the owning pointer takes over only after success.
Nav open(const std::string& path, std::string& error) {
    dvdnav_t* raw = nullptr;
    if (dvdnav_open(&raw, path.c_str()) != DVDNAV_STATUS_OK) {
        error = "dvdnav_open failed for " + path;
        if (raw)
            dvdnav_close(raw);
        return nullptr;
    }
    Nav nav(raw);
    dvdnav_set_readahead_flag(nav.get(), 0);
    dvdnav_set_PGC_positioning_flag(nav.get(), 1);
    return nav;
}

struct ReaderCloser {
    void operator()(dvd_reader_t* reader) const { DVDClose(reader); }
};
using Reader = std::unique_ptr<dvd_reader_t, ReaderCloser>;
struct IfoCloser {
    void operator()(ifo_handle_t* ifo) const { ifoClose(ifo); }
};

// The 1-based menu program chain (first language unit) of the video manager (vts 0) or of a
// title set whose cells hold `sector`; 0 when none does.
int menuPgcOf(dvd_reader_t* reader, int vts, uint32_t sector) {
    if (!reader)
        return 0;
    // Owns the table for the whole search: pgcit and each pgc point into it, and it is closed on
    // whichever return is taken.
    std::unique_ptr<ifo_handle_t, IfoCloser> ifo(ifoOpen(reader, vts));
    if (!ifo || !ifo->pgci_ut || ifo->pgci_ut->nr_of_lus == 0)
        return 0;
    const pgcit_t* pgcit = ifo->pgci_ut->lu[0].pgcit;
    // Chains are counted from 0 here and from 1 in the result, so a hit in the second entry gives
    // 2, as in "menu vmgm 2". Both ends of a cell's sector range belong to it, and the first chain
    // that matches wins.
    for (int n = 0; pgcit && n < pgcit->nr_of_pgci_srp; ++n) {
        const pgc_t* pgc = pgcit->pgci_srp[n].pgc;
        for (int c = 0; pgc && pgc->cell_playback && c < pgc->nr_of_cells; ++c)
            if (sector >= pgc->cell_playback[c].first_sector && sector <= pgc->cell_playback[c].last_sector)
                return n + 1;
    }
    return 0;
}

// Plays until the disc waits for the viewer (a still with buttons), stops, or a title plays on.
// `vts` is the title set the player is in, kept from one call to the next.
Place settle(dvdnav_t* nav, dvd_reader_t* reader, int& vts) {
    uint8_t block[DVD_VIDEO_LB_LEN];
    // A button whose command does not jump leaves the player on the same still, with no new
    // navigation packet: start from the packet in force.
    pci_t* current = dvdnav_get_current_nav_pci(nav);
    // With no packet yet the count is 0, which makes settle skip a still instead of stopping at
    // it.
    int32_t buttons = current ? current->hli.hl_gi.btn_ns : 0;
    uint32_t stillSector = current ? current->pci_gi.nv_pck_lbn : 0;
    std::vector<std::string> played;
    std::set<std::string> cellsSeen; // a title's cell played twice in one go: the title loops
    // Each pass takes one block or event, so the bound stops a long title after at most 200000
    // blocks of 2048 bytes, about 410 MB.
    for (int n = 0; n < 200000; ++n) {
        int32_t event = 0, len = 0;
        if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK) {
            // Returned as an ordinary place with no buttons, so walk records it and goes on with
            // the other buttons.
            Place p;
            p.name = p.key = std::string("error: ") + dvdnav_err_to_string(nav);
            return p;
        }
        switch (event) {
        case DVDNAV_VTS_CHANGE:
            // For an event, the library puts the event's own record into the block buffer in place
            // of disc data.
            vts = reinterpret_cast<dvdnav_vts_change_event_t*>(block)->new_vtsN;
            break;
        case DVDNAV_CELL_CHANGE: {
            if (!dvdnav_is_domain_vts(nav))
                break;
            int32_t title = 0, part = 0;
            dvdnav_current_title_info(nav, &title, &part);
            const std::string name = "title " + std::to_string(title);
            // A title is added once for a run of its cells, but again when it comes back after
            // another title.
            if (played.empty() || played.back() != name)
                played.push_back(name);
            const auto* cell = reinterpret_cast<dvdnav_cell_change_event_t*>(block);
            const std::string where =
                name + " pg " + std::to_string(cell->pgN) + " cell " + std::to_string(cell->cellN);
            // The title that loops did not play through, so it leaves the list. Titles 1, 2, then
            // the first cell of 1 again give "looping title 1" with titles 1 and 2 as played.
            if (!cellsSeen.insert(where).second) {
                Place p;
                p.name = p.key = "looping " + name;
                played.pop_back();
                p.played = played;
                return p;
            }
            break;
        }
        case DVDNAV_NAV_PACKET: {
            pci_t* pci = dvdnav_get_current_nav_pci(nav);
            // The latest packet counts: when the still arrives, these two values describe the
            // picture it holds.
            buttons = pci ? pci->hli.hl_gi.btn_ns : 0;
            stillSector = pci ? pci->pci_gi.nv_pck_lbn : 0;
            break;
        }
        case DVDNAV_STILL_FRAME:
            if (buttons > 0) {
                int32_t title = 0, part = 0;
                dvdnav_current_title_info(nav, &title, &part);
                Place p;
                std::ostringstream name, key;
                // A menu is told apart by its program chain, as the control file numbers them.
                if (dvdnav_is_domain_vmgm(nav))
                    name << "menu vmgm " << menuPgcOf(reader, 0, stillSector);
                else if (dvdnav_is_domain_vtsm(nav))
                    name << "menu vts " << vts << " " << menuPgcOf(reader, vts, stillSector);
                else
                    name << "title " << title << " chapter " << part;
                // Two stills in one program chain share a name, so the sector is added: "menu vmgm
                // 1 @0" and "menu vmgm 1 @120" are two places.
                key << name.str() << " @" << stillSector;
                p.name = name.str();
                p.key = key.str();
                p.buttons = buttons;
                // The title of a still page itself was not played through.
                if (dvdnav_is_domain_vts(nav) && !played.empty() &&
                    played.back() == "title " + std::to_string(title))
                    played.pop_back();
                p.played = played;
                return p;
            }
            // A still without buttons offers nothing to press. Unless it is skipped, the library
            // reports the same still again and playback does not move on.
            dvdnav_still_skip(nav);
            break;
        case DVDNAV_WAIT:
            // The library waits here for a player to empty its buffers; nothing is buffered here,
            // so the wait ends at once.
            dvdnav_wait_skip(nav);
            break;
        case DVDNAV_STOP: {
            Place p;
            p.name = p.key = "stop";
            p.played = played;
            return p;
        }
        default:
            break;
        }
    }
    int32_t title = 0, part = 0;
    dvdnav_current_title_info(nav, &title, &part);
    Place p;
    p.name = p.key = "playing title " + std::to_string(title);
    return p;
}

// Opens the disc afresh and presses the buttons of `path` in turn.
Place replay(const std::string& disc, const std::vector<int>& path, std::string& error) {
    Nav nav = open(disc, error);
    if (!nav)
        return {};
    // Needed only to number the menus. If it does not open, menuPgcOf gets null and the menu
    // number is 0.
    Reader reader(DVDOpen(disc.c_str()));
    // Shared by all the settle calls of this replay, because the library reports the title set
    // only when it changes.
    int vts = 0;
    Place here = settle(nav.get(), reader.get(), vts);
    for (int button : path) {
        pci_t* pci = dvdnav_get_current_nav_pci(nav.get());
        // A refused press ends the replay; the rest of the path is not tried.
        if (!pci || dvdnav_button_select_and_activate(nav.get(), pci, button) != DVDNAV_STATUS_OK) {
            Place p;
            p.name = p.key = "dead button";
            return p;
        }
        here = settle(nav.get(), reader.get(), vts);
    }
    return here;
}

} // namespace

Walk walk(const std::string& discPath, int maxPlaces) {
    Walk w;
    Place first = replay(discPath, {}, w.error);
    if (!w.error.empty())
        return w;
    w.start = first.key;
    first.played.clear();
    std::deque<std::pair<std::vector<int>, Place>> queue{{{}, first}};
    w.places[first.key] = first;
    // The limit is tested between places, so a place once begun has all its buttons followed, even
    // if that takes the count past maxPlaces.
    while (!queue.empty() && int(w.places.size()) <= maxPlaces) {
        // Copies, since pop_front destroys the queue's own entry.
        auto [path, place] = queue.front();
        queue.pop_front();
        for (int b = 1; b <= place.buttons; ++b) {
            auto next = path;
            next.push_back(b);
            Place there = replay(discPath, next, w.error);
            if (!w.error.empty())
                return w;
            // Both lists grow together, so index i in either belongs to button i + 1; report
            // relies on this.
            w.places[place.key].leadsTo.push_back(there.key);
            w.places[place.key].via.push_back(there.played);
            // A known key is linked to but not queued again, which is what ends the walk on a disc
            // whose menus form a circle.
            if (!w.places.count(there.key)) {
                w.places[there.key] = there;
                if (there.buttons > 0)
                    queue.emplace_back(next, there);
            }
        }
    }
    return w;
}

std::string Walk::report() const {
    std::ostringstream out;
    out << "start: " << start << "\n";
    for (const auto& [key, place] : places) {
        out << key << " [" << place.buttons << " buttons]\n";
        // A line reads, for example, "  1 -> menu vmgm 1 @0 (after title 1)". The order is stable
        // because the map sorts places by key and the buttons keep their numbers.
        for (size_t i = 0; i < place.leadsTo.size(); ++i) {
            out << "  " << (i + 1) << " -> " << place.leadsTo[i];
            if (i < place.via.size() && !place.via[i].empty()) {
                out << " (after";
                for (const auto& title : place.via[i])
                    out << " " << title;
                out << ")";
            }
            out << "\n";
        }
    }
    return out.str();
}

} // namespace dvdwalk
