#pragma once
// Tables of vector constants that stay in memory. For a vector whose lanes all
// hold one known value, GCC at the AVX2 level builds the register from an
// immediate through a general register (three instructions, often spilled to
// the stack and reloaded when registers run short) where an operand from
// memory costs nothing extra. Reading the table through a pointer the
// optimiser cannot follow keeps the loads. (Used by files of every instruction set: it holds
// no vector instructions, so any file's copy serves them all.)

namespace vp6 {

template <class Table>
inline const Table& InMemory(const Table& table) {
  const Table* p = &table;
  __asm__("" : "+r"(p));  // emits nothing; hides the table's contents from constant folding
  return *p;
}

}  // namespace vp6
