// rescomp: writes one C++ source that embeds every resource listed in the given manifests and
// registers them with the platform layer, plus a make-style dependency file.
//
//   rescomp --out FILE.cpp --depfile FILE.d --function NAME MANIFEST[=BASEDIR]... [?MANIFEST...]
//
// A manifest line is "<id> <file> <type>": a 16-bit integer id (1 to 65535), a file path without
// blanks (relative to BASEDIR, by default the manifest's folder) and the resource type, which is
// the rest of the line: RT_BITMAP, RT_GROUP_ICON, "#N" for the integer type N, or any other text
// (a text type name, blanks allowed). Blank lines and lines starting with '#' are comments.
// A manifest written "?PATH" is optional: a missing file is an empty manifest (and the dependency
// file names the nearest existing folder instead, whose change brings the manifest in).
//
// The bytes are pulled in by the assembler (.incbin), so payloads of tens of MiB cost no
// compile time; each resource is followed by one NUL byte that its size does not count.
// The source carries each input's size and modification time, so that whatever re-runs the tool
// (an input newer than the output) also recompiles the embedded bytes.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Resource {
  std::string typeExpr;  // C++ expression for the type
  unsigned id;
  fs::path file;
};

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "rescomp: " << message << "\n";
  std::exit(1);
}

// Bytes => a C++ string literal (octal escapes for everything outside printable ASCII, so UTF-8
// names stay byte for byte).
std::string CppString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F || c == '?') {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A path inside the assembler's quoted .incbin operand.
std::string AsmString(const std::string& text) {
  std::string out = "\\\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += "\\\\\\";
    out += c;
  }
  return out + "\\\"";
}

std::string Trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  const auto end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

std::string TypeExpression(const std::string& type) {
  if (type == "RT_BITMAP") return "MAKEINTRESOURCEA(2)";
  if (type == "RT_GROUP_ICON") return "MAKEINTRESOURCEA(14)";
  return CppString(type);  // "#N" is resolved by the look-up itself
}

void ReadManifest(const std::string& argument, std::vector<Resource>* out,
                  std::vector<fs::path>* inputs) {
  bool optional = !argument.empty() && argument[0] == '?';
  std::string spec = optional ? argument.substr(1) : argument;
  fs::path manifest = spec;
  fs::path base;
  if (auto eq = spec.find('='); eq != std::string::npos) {
    manifest = spec.substr(0, eq);
    base = spec.substr(eq + 1);
  } else {
    base = manifest.parent_path();
  }
  std::ifstream in(manifest);
  if (!in) {
    if (optional) {
      // Depend on the nearest folder that exists, so that a manifest appearing later is seen.
      fs::path folder = fs::absolute(manifest).parent_path();
      while (!folder.empty() && !fs::is_directory(folder) && folder != folder.parent_path()) {
        folder = folder.parent_path();
      }
      if (fs::is_directory(folder)) inputs->push_back(folder);
      return;
    }
    Fail("cannot read manifest " + manifest.string());
  }
  inputs->push_back(fs::absolute(manifest));
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string idText, file;
    fields >> idText >> file;
    std::string type;
    std::getline(fields, type);
    type = Trim(type);
    char* end = nullptr;
    unsigned long id = std::strtoul(idText.c_str(), &end, 10);
    if (idText.empty() || *end != '\0' || id < 1 || id > 0xFFFF || file.empty() || type.empty()) {
      Fail(manifest.string() + ":" + std::to_string(number) + ": expected \"<id> <file> <type>\"");
    }
    fs::path path = fs::absolute(base / file);
    if (!fs::is_regular_file(path)) {
      Fail(manifest.string() + ":" + std::to_string(number) + ": no file " + path.string());
    }
    out->push_back({TypeExpression(type), static_cast<unsigned>(id), path});
    inputs->push_back(path);
  }
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) Fail("cannot write " + file.string());
}

std::string DepEscape(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == ' ' || c == '#' || c == '\\') out += '\\';
    if (c == '$') out += '$';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path outCpp, depfile;
  std::string function = "registerEmbeddedResources";
  std::vector<Resource> resources;
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--out" || arg == "--depfile" || arg == "--function") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--out") outCpp = value;
      if (arg == "--depfile") depfile = value;
      if (arg == "--function") function = value;
    } else {
      ReadManifest(arg, &resources, &inputs);
    }
  }
  if (outCpp.empty()) Fail("usage: rescomp --out FILE.cpp [--depfile FILE.d] MANIFEST...");

  std::ostringstream cpp;
  cpp << "// Generated by rescomp: the program's embedded resources. Do not edit.\n"
      << "#include <cstddef>\n#include <cstdint>\n\n#include \"platform/WinResources.h\"\n\n";
  // Symbols carry the function's name, so that several generated tables can share a program.
  const std::string prefix = function + "_res";
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    const std::string sym = prefix + std::to_string(i);
    struct stat info {};
    stat(r.file.c_str(), &info);
    cpp << "// " << r.file.filename().string() << ": " << info.st_size << " bytes, modified "
        << info.st_mtim.tv_sec << "." << info.st_mtim.tv_nsec << "\n"
        << "__asm__(\".section .rodata." << prefix << ",\\\"a\\\",@progbits\\n\"\n"
        << "        \".balign 16\\n\"\n"
        << "        \"" << sym << ":\\n\"\n"
        << "        \".incbin " << AsmString(r.file.string()) << "\\n\"\n"
        << "        \"" << sym << "_end:\\n\"\n"
        << "        \".byte 0\\n\"\n"
        << "        \".balign 8\\n\"\n"
        << "        \"" << sym << "_size:\\n\"\n"
        << "        \".quad " << sym << "_end - " << sym << "\\n\"\n"
        << "        \".hidden " << sym << ", " << sym << "_size\\n\"\n"
        << "        \".globl " << sym << ", " << sym << "_size\\n\"\n"
        << "        \".previous\\n\");\n"
        << "extern \"C\" const unsigned char " << sym
        << "[] __attribute__((visibility(\"hidden\")));\n"
        << "extern \"C\" const std::uint64_t " << sym
        << "_size __attribute__((visibility(\"hidden\")));\n\n";
  }
  cpp << "void " << function << "() {\n";
  if (resources.empty()) {
    cpp << "  platform::RegisterResourceTable(nullptr, 0);\n";
  } else {
    cpp << "  static const platform::ResourceEntry entries[] = {\n";
    for (std::size_t i = 0; i < resources.size(); ++i) {
      const std::string sym = prefix + std::to_string(i);
      cpp << "      {" << resources[i].typeExpr << ", MAKEINTRESOURCEA(" << resources[i].id
          << "), " << sym << ", static_cast<std::size_t>(" << sym << "_size)},\n";
    }
    cpp << "  };\n  platform::RegisterResourceTable(entries, " << resources.size() << ");\n";
  }
  cpp << "}\n";
  Write(outCpp, cpp.str());

  if (!depfile.empty()) {
    std::ostringstream dep;
    dep << DepEscape(fs::absolute(outCpp).string()) << ":";
    for (const fs::path& input : inputs) dep << " \\\n  " << DepEscape(input.string());
    dep << "\n";
    Write(depfile, dep.str());
  }
  return 0;
}
