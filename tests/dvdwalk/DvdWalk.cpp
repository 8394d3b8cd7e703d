#include "DvdWalk.h"

#include <dvdnav/dvdnav.h>

#include <deque>
#include <memory>
#include <sstream>

namespace dvdwalk {

namespace {

struct NavCloser {
    void operator()(dvdnav_t* nav) const { dvdnav_close(nav); }
};
using Nav = std::unique_ptr<dvdnav_t, NavCloser>;

Nav open(const std::string& path, std::string& error) {
    dvdnav_t* raw = nullptr;
    if (dvdnav_open(&raw, path.c_str()) != DVDNAV_STATUS_OK) {
        error = "dvdnav_open failed for " + path;
        if (raw) dvdnav_close(raw);
        return nullptr;
    }
    Nav nav(raw);
    dvdnav_set_readahead_flag(nav.get(), 0);
    dvdnav_set_PGC_positioning_flag(nav.get(), 1);
    return nav;
}

// Plays until the disc waits for the viewer (a still with buttons), stops, or a title plays on.
Place settle(dvdnav_t* nav) {
    uint8_t block[DVD_VIDEO_LB_LEN];
    int vts = 0;
    int32_t buttons = 0;
    uint32_t stillSector = 0;
    for (int n = 0; n < 200000; ++n) {
        int32_t event = 0, len = 0;
        if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK) {
            Place p;
            p.name = p.key = std::string("error: ") + dvdnav_err_to_string(nav);
            return p;
        }
        switch (event) {
        case DVDNAV_VTS_CHANGE:
            vts = reinterpret_cast<dvdnav_vts_change_event_t*>(block)->new_vtsN;
            break;
        case DVDNAV_NAV_PACKET: {
            pci_t* pci = dvdnav_get_current_nav_pci(nav);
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
                if (dvdnav_is_domain_vmgm(nav)) name << "menu vmgm";
                else if (dvdnav_is_domain_vtsm(nav)) name << "menu vts " << vts;
                else name << "title " << title << " chapter " << part;
                key << name.str() << " @" << stillSector;
                p.name = name.str();
                p.key = key.str();
                p.buttons = buttons;
                return p;
            }
            dvdnav_still_skip(nav);
            break;
        case DVDNAV_WAIT: dvdnav_wait_skip(nav); break;
        case DVDNAV_STOP: {
            Place p;
            p.name = p.key = "stop";
            return p;
        }
        default: break;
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
    if (!nav) return {};
    Place here = settle(nav.get());
    for (int button : path) {
        pci_t* pci = dvdnav_get_current_nav_pci(nav.get());
        if (!pci || dvdnav_button_select_and_activate(nav.get(), pci, button) != DVDNAV_STATUS_OK) {
            Place p;
            p.name = p.key = "dead button";
            return p;
        }
        here = settle(nav.get());
    }
    return here;
}

} // namespace

Walk walk(const std::string& discPath, int maxPlaces) {
    Walk w;
    Place first = replay(discPath, {}, w.error);
    if (!w.error.empty()) return w;
    w.start = first.key;
    std::deque<std::pair<std::vector<int>, Place>> queue{{{}, first}};
    w.places[first.key] = first;
    while (!queue.empty() && int(w.places.size()) <= maxPlaces) {
        auto [path, place] = queue.front();
        queue.pop_front();
        for (int b = 1; b <= place.buttons; ++b) {
            auto next = path;
            next.push_back(b);
            Place there = replay(discPath, next, w.error);
            if (!w.error.empty()) return w;
            w.places[place.key].leadsTo.push_back(there.key);
            if (!w.places.count(there.key)) {
                w.places[there.key] = there;
                if (there.buttons > 0) queue.emplace_back(next, there);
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
        for (size_t i = 0; i < place.leadsTo.size(); ++i) out << "  " << (i + 1) << " -> " << place.leadsTo[i] << "\n";
    }
    return out.str();
}

} // namespace dvdwalk
