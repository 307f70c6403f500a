// Disassembler: the text form of a verified program.
#include "script/Disasm.h"

#include "rtl/SysUtils.h"
#include "rtl/Text.h"

namespace script {

namespace {

// Wraps the text in single quotes and doubles any embedded quote. A character below 32 closes the
// quote, emits '#N' and reopens, so "a\nb" builds 'a, then 'a'#10', then 'a'#10'b, and returns
// 'a'#10'b'.
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char ch : s) {
    if (ch == '\'') out += "''";
    else if (uint8_t(ch) < 32) out += "'#" + std::to_string(uint8_t(ch)) + "'";
    else out += ch;
  }
  return out + "'";
}

// Prints every routine in index order into out_. r_ points at the routine being printed; Routine
// sets it before Register reads that routine's slots.
class Printer {
 public:
  explicit Printer(const Program& p) : p_(p) {}

  std::string Run() {
    for (size_t i = 0; i < p_.routines.size(); ++i) Routine(int32_t(i));
    return out_;
  }

 private:
  const Program& p_;
  const RoutineInfo* r_ = nullptr;
  std::string out_;

  // A type with no name prints as its index, e.g. type7.
  std::string TypeName(int32_t t) {
    const TypeInfo& ti = p_.types[size_t(t)];
    return ti.name.empty() ? "type" + std::to_string(t) : ti.name;
  }

  // An index outside the current routine's slots still prints as rN instead of reading slots. A
  // slot marked ref gets the & prefix.
  std::string Register(int32_t v) {
    if (v < 0 || size_t(v) >= r_->slots.size()) return "r" + std::to_string(v);
    return (r_->slots[size_t(v)].ref ? "&r" : "r") + std::to_string(v);
  }

  // letter comes from the opcode's operand string; an unknown letter gives "", which the caller
  // skips. For a 'k' constant, regA is the first operand's letter and picks the pool: 'i' reads
  // floats, 's' reads ANSI strings, and anything else reads wide strings converted to ANSI.
  std::string Operand(char letter, int32_t v, char regA) {
    switch (letter) {
      case 'i': case 's': case 'w': case 'v': case 'b': case 'r': case 'x': return Register(v);
      // A negative 'd' operand means the operand is absent and prints as "-".
      case 'd': return v < 0 ? "-" : Register(v);
      case 'j': return "@" + std::to_string(v);
      case 'k':
        if (regA == 'i') return rtl::FloatToStr(p_.floatConsts[size_t(v)]);
        if (regA == 's') return Quoted(p_.strConsts[size_t(v)]);
        return Quoted(rtl::WideToAnsi(p_.wstrConsts[size_t(v)]));
      case 't': return TypeName(v);
      case 'p': return p_.routines[size_t(v)].name;
      case 'n': return p_.natives[size_t(v)].name;
      case 'g': return p_.globals[size_t(v)].name;
      case '#': return "#" + std::to_string(v);
      default: return "";
    }
  }

  // Prints a header, one line per slot, the named variables, then the code, with a row marker
  // before the first instruction of each source row.
  void Routine(int32_t index) {
    r_ = &p_.routines[size_t(index)];
    out_ += "routine " + std::to_string(index) + " " + (r_->name.empty() ? std::string("(main)") : r_->name) +
            ": " + std::to_string(r_->params) + " parameters, " + std::to_string(r_->slots.size()) + " slots\n";
    for (size_t k = 0; k < r_->slots.size(); ++k) {
      out_ += "  " + Register(int32_t(k)) + ": " + TypeName(r_->slots[k].type);
      // In routine 0, the first globals.size() slots are also labelled with the global's name.
      if (index == 0 && k < p_.globals.size()) out_ += " (global " + p_.globals[k].name + ")";
      if (int32_t(k) == r_->resultSlot) out_ += " (Result)";
      out_ += "\n";
    }
    // varNames and varNameText are paired index by index, and the loop stops at the shorter of the
    // two.
    for (size_t k = 0; k < r_->varNames.size() && k < r_->varNameText.size(); ++k)
      out_ += "  var " + r_->varNameText[k] + " = " + Register(r_->varNames[k]) + "\n";
    // Cursor into lines, which only moves forward. An entry whose pc equals the current pc prints
    // a marker (several at one pc all print). An entry whose pc is already behind is consumed
    // without printing.
    size_t line = 0;
    for (size_t pc = 0; pc < r_->code.size(); ++pc) {
      while (line < r_->lines.size() && size_t(r_->lines[line].pc) <= pc) {
        if (size_t(r_->lines[line].pc) == pc)
          out_ += "  ; row " + std::to_string(r_->lines[line].at.row) + ":" + std::to_string(r_->lines[line].at.col) +
                  "\n";
        ++line;
      }
      const Instr& in = r_->code[pc];
      const OpInfo& info = OpInfoOf(in.op);
      std::string text = std::to_string(pc);
      // Right-justifies the pc to six columns: 42 becomes "    42".
      text.insert(0, text.size() < 6 ? 6 - text.size() : 0, ' ');
      text += "  " + std::string(info.name);
      const int32_t values[4] = {in.a, in.b, in.c, int32_t(in.x)};
      std::string ops;
      for (int k = 0; k < 4; ++k) {
        std::string o = Operand(info.operands[k], values[k], info.operands[0]);
        if (o.empty()) continue;
        if (!ops.empty()) ops += ", ";
        ops += o;
      }
      // Pads operands to column 18, so "    42  mov" (11 chars) gets 7 spaces. Text that is
      // already 18 or longer gets one space.
      if (!ops.empty()) text.append(text.size() < 18 ? 18 - text.size() : 1, ' ');
      out_ += text + ops + "\n";
    }
  }
};

}  // namespace

std::string Disassemble(const Program& p) { return Printer(p).Run(); }

}  // namespace script
