// A small preference store for the file-command tests: text and flag preferences kept in
// maps, installed into the preference table for one test and removed again.
#pragma once

#include <map>
#include <string>

#include "runtime/preferences.h"

struct pref_fake {
    static std::map<int, std::string>& texts()
    {
        static std::map<int, std::string> t;
        return t;
    }
    static std::map<int, int>& flags()
    {
        static std::map<int, int> f;
        return f;
    }
    preference_services saved = preference_service;
    pref_fake()
    {
        texts().clear();
        flags().clear();
        flags()[37] = 1;  // text output on
        preference_service.text = [](int n, int i) -> const char* {
            return texts()[n * 100 + i].c_str();
        };
        preference_service.set_string = [](int n, const char* text) {
            texts()[n * 100] = text ? text : "";
            return 0;
        };
        preference_service.flag = [](int n) { return flags()[n]; };
        preference_service.set_flag = [](int n, int v) {
            flags()[n] = v;
            return 0;
        };
    }
    ~pref_fake() { preference_service = saved; }
    pref_fake(const pref_fake&) = delete;
    pref_fake& operator=(const pref_fake&) = delete;
    static void set(int n, const std::string& text) { texts()[n * 100] = text; }
    static std::string get(int n) { return texts()[n * 100]; }
};
