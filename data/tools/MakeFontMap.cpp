// Makes the converter's font map and the encodings of the math fonts:
//   makefontmap OUTPUT-FOLDER URW-FOLDER [--text FONT ENCODING]... [--math NAME.pl]...
// psfonts.map gets, for every AFM file of the URW folder, the line afm2tfm
// writes for the TFM file made from it, and for each text font of the
// kxbasic format (FONT-KxRaw, made by afm2tfm in ENCODING) the line afm2tfm
// writes for it; each line names the Type 1 file beside the AFM file. Each
// math font's property list names, in a comment per character, the URW
// font and glyph that show it: the font gets an encoding file NAME-glyphs.enc
// (a PostScript encoding vector of those glyph names) and a line that
// reencodes the font most of its characters come from and draws the others
// from the second font. A glyph the named font lacks stops the build.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& msg) {
  std::fprintf(stderr, "makefontmap: %s\n", msg.c_str());
  std::exit(1);
}

std::string readfile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct AFM {
  std::string fontname;
  std::set<std::string> glyphs;
};

AFM readafm(const fs::path& p) {
  AFM afm;
  std::istringstream in(readfile(p));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("FontName ", 0) == 0) {
      afm.fontname = line.substr(9);
      while (!afm.fontname.empty() && (afm.fontname.back() == '\r' || afm.fontname.back() == ' '))
        afm.fontname.pop_back();
    }
    size_t n = line.find("; N ");
    if (line.rfind("C ", 0) == 0 && n != std::string::npos) {
      std::istringstream w(line.substr(n + 4));
      std::string name;
      w >> name;
      afm.glyphs.insert(name);
    }
  }
  if (afm.fontname.empty()) fail(p.string() + " has no FontName");
  return afm;
}

// The Type 1 file beside an AFM file.
std::string fontfile(const fs::path& afm) {
  for (const char* ext : {".t1", ".pfb", ".pfa"}) {
    fs::path f = afm;
    f.replace_extension(ext);
    if (fs::exists(f)) return f.filename().string();
  }
  fail("no Type 1 file beside " + afm.string());
}

// The name of the vector an encoding file defines.
std::string vectorname(const fs::path& enc) {
  std::istringstream in(readfile(enc));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '/') continue;
    size_t end = line.find_first_of(" [");
    return line.substr(1, end - 1);
  }
  fail(enc.string() + " defines no encoding vector");
}

// Code and glyph of each character of a property list: (font, glyph).
std::map<int, std::pair<std::string, std::string>> mathglyphs(const fs::path& pl) {
  std::map<int, std::pair<std::string, std::string>> out;
  std::istringstream in(readfile(pl));
  std::string line;
  int code = -1;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string word;
    w >> word;
    if (word == "(CHARACTER") {
      std::string form, value;
      w >> form >> value;
      if (form == "O") code = std::stoi(value, nullptr, 8);
      else if (form == "D") code = std::stoi(value);
      else if (form == "H") code = std::stoi(value, nullptr, 16);
      else if (form == "C") code = static_cast<unsigned char>(value[0]);
      else fail(pl.string() + ": unknown character form " + form);
    } else if (word == "(COMMENT" && code >= 0) {
      std::string font, glyph;
      w >> font >> glyph;
      while (!glyph.empty() && glyph.back() == ')') glyph.pop_back();
      if (font.empty() || glyph.empty()) fail(pl.string() + ": character " + std::to_string(code) + " names no glyph");
      out[code] = {font, glyph};
      code = -1;
    } else if (word.rfind("(", 0) == 0 && word != "(COMMENT") {
      if (code >= 0 && word != "(CHARWD" && word != "(CHARHT" && word != "(CHARDP" && word != "(CHARIC" &&
          word != "(NEXTLARGER" && word != "(VARCHAR")
        code = -1;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER URW-FOLDER [--text FONT ENCODING]... [--math NAME.pl]...\n",
                 argv[0]);
    return 2;
  }
  fs::path out = argv[1], urw = argv[2];
  std::vector<std::pair<std::string, fs::path>> texts;
  std::vector<fs::path> maths;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--text" && i + 2 < argc) {
      texts.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else if (a == "--math" && i + 1 < argc) {
      maths.push_back(argv[++i]);
    } else {
      fail("bad argument " + a);
    }
  }
  std::map<std::string, AFM> afms;  // by file name without extension
  std::map<std::string, fs::path> afmpaths;
  for (const auto& e : fs::directory_iterator(urw))
    if (e.path().extension() == ".afm") {
      std::string base = e.path().stem().string();
      afms[base] = readafm(e.path());
      afmpaths[base] = e.path();
    }
  std::ostringstream map;
  map << "% psfonts.map: the PostScript fonts of Kxset's DVI-to-PostScript converter,\n"
         "% made by the build. Each line: the TeX font, the PostScript font, the\n"
         "% instructions that change it in double quotes, and after \"<\" the files\n"
         "% sent with it (encoding vectors and the Type 1 fonts it draws from).\n";
  map << "%\n% The text fonts of the kxbasic format (raw fonts made by afm2tfm).\n";
  for (const auto& [font, enc] : texts) {
    auto it = afms.find(font);
    if (it == afms.end()) fail("no AFM file for " + font);
    map << font << "-KxRaw " << it->second.fontname << " \" " << vectorname(enc) << " ReEncodeFont \" <"
        << enc.filename().string() << " <" << fontfile(afmpaths[font]) << "\n";
  }
  map << "%\n% The math fonts of the kxbasic format, shown with the URW glyphs their\n"
         "% property lists name.\n";
  for (const fs::path& pl : maths) {
    std::string name = pl.stem().string();
    auto glyphs = mathglyphs(pl);
    if (glyphs.empty()) fail(pl.string() + " names no glyphs");
    std::map<std::string, int> uses;
    for (const auto& [code, fg] : glyphs) {
      auto it = afms.find(fg.first);
      if (it == afms.end()) fail(pl.string() + ": no AFM file for " + fg.first);
      if (!it->second.glyphs.count(fg.second))
        fail(pl.string() + ": " + fg.first + " has no glyph " + fg.second + " for character " +
             std::to_string(code));
      ++uses[fg.first];
    }
    std::string primary = std::max_element(uses.begin(), uses.end(), [](const auto& a, const auto& b) {
                            return a.second < b.second;
                          })->first;
    if (uses.size() > 2) fail(pl.string() + " draws from more than two fonts");
    std::string vector = name + "Glyphs";
    vector[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(vector[0])));
    std::string encname = name + "-glyphs.enc";
    std::ostringstream enc;
    enc << "% " << encname << ": the glyphs that show the characters of " << name
        << ", by code,\n% as its property list names them; made by the build.\n/" << vector << " [\n";
    for (int c = 0; c < 256; ++c) {
      auto it = glyphs.find(c);
      enc << "/" << (it == glyphs.end() ? ".notdef" : it->second.second) << (c % 8 == 7 ? "\n" : " ");
    }
    enc << "] def\n";
    std::ofstream(out / encname) << enc.str();
    map << name << " " << afms[primary].fontname << " \" " << vector << " ReEncodeFont";
    std::string other;
    std::string codes;
    for (const auto& [code, fg] : glyphs)
      if (fg.first != primary) {
        other = fg.first;
        codes += (codes.empty() ? "" : " ") + std::to_string(code);
      }
    if (!other.empty()) map << " /" << afms[other].fontname << " [" << codes << "] MixFont";
    map << " \" <" << encname << " <" << fontfile(afmpaths[primary]);
    if (!other.empty()) map << " <" << fontfile(afmpaths[other]);
    map << "\n";
  }
  map << "%\n% Every URW font as afm2tfm makes its TFM file, in its own encoding.\n";
  for (const auto& [base, afm] : afms)
    map << base << " " << afm.fontname << " <" << fontfile(afmpaths[base]) << "\n";
  std::ofstream(out / "psfonts.map") << map.str();
  return 0;
}
