// The VM's instruction words: what the translator writes and the
// interpreter runs. An instruction is one op word followed by its operand
// words, all 32 bits:
//
//   [op][operand 0][operand 1]...      op 3..242
//
// Ops that do what an ABC instruction does keep its op-code; the other
// numbers carry typed and bound forms. Branch offsets are signed word
// counts from the first word of the next instruction, except those of
// lookupswitch, which count from its own op word. pushconstant's operand
// is an index into the method file's code constants (LoadedAbcFile), so
// code words never hold pointers. Slot operands of the _slot forms are
// slot index + 1.
#ifndef AMBREL_AS3_VM_EXEC_INSTRUCTIONS_H
#define AMBREL_AS3_VM_EXEC_INSTRUCTIONS_H

#include "kernel/Types.h"

namespace Ambrel {
namespace AS3 {

enum Op : UInt32 {
  Op_nop = 0x02,
  Op_throw = 0x03,
  Op_getsuper = 0x04,
  Op_setsuper = 0x05,
  Op_dxns = 0x06,
  Op_dxnslate = 0x07,
  Op_kill = 0x08,
  Op_label = 0x09,
  Op_inclocal_int = 0x0A,
  Op_declocal_int = 0x0B,
  Op_ifnlt = 0x0C,
  Op_ifnle = 0x0D,
  Op_ifngt = 0x0E,
  Op_ifnge = 0x0F,
  Op_jump = 0x10,
  Op_iftrue = 0x11,
  Op_iffalse = 0x12,
  Op_ifeq = 0x13,
  Op_ifne = 0x14,
  Op_iflt = 0x15,
  Op_ifle = 0x16,
  Op_ifgt = 0x17,
  Op_ifge = 0x18,
  Op_ifstricteq = 0x19,
  Op_ifstrictne = 0x1A,
  Op_lookupswitch = 0x1B,
  Op_pushwith = 0x1C,
  Op_popscope = 0x1D,
  Op_nextname = 0x1E,
  Op_hasnext = 0x1F,
  Op_pushnull = 0x20,
  Op_pushundefined = 0x21,
  Op_not_bool = 0x22,
  Op_nextvalue = 0x23,
  Op_pushbyte = 0x24,
  Op_pushshort = 0x25,
  Op_pushtrue = 0x26,
  Op_pushfalse = 0x27,
  Op_pushnan = 0x28,
  Op_pop = 0x29,
  Op_dup = 0x2A,
  Op_swap = 0x2B,
  Op_pushstring = 0x2C,
  Op_pushint = 0x2D,
  Op_pushuint = 0x2E,
  Op_pushdouble = 0x2F,
  Op_pushscope = 0x30,
  Op_pushnamespace = 0x31,
  Op_hasnext2 = 0x32,
  Op_iftrue_bool = 0x33,
  Op_iffalse_bool = 0x34,
  Op_increment_int_alt = 0x35,
  Op_decrement_int_alt = 0x36,
  Op_inclocal_uint = 0x37,
  Op_declocal_uint = 0x38,
  Op_negate_int = 0x3F,
  Op_newfunction = 0x40,
  Op_call = 0x41,
  Op_construct = 0x42,
  Op_callmethod = 0x43,
  Op_callstatic = 0x44,
  Op_callsuper = 0x45,
  Op_callproperty = 0x46,
  Op_returnvoid = 0x47,
  Op_returnvalue = 0x48,
  Op_constructsuper = 0x49,
  Op_constructprop = 0x4A,
  Op_callsuperid = 0x4B,
  Op_callproplex = 0x4C,
  Op_callinterface = 0x4D,
  Op_callsupervoid = 0x4E,
  Op_callpropvoid = 0x4F,
  Op_applytype = 0x53,
  Op_negate_num = 0x54,
  Op_newobject = 0x55,
  Op_newarray = 0x56,
  Op_newactivation = 0x57,
  Op_newclass = 0x58,
  Op_getdescendants = 0x59,
  Op_newcatch = 0x5A,
  Op_findpropstrict = 0x5D,
  Op_findproperty = 0x5E,
  Op_finddef = 0x5F,
  Op_getlex = 0x60,
  Op_setproperty = 0x61,
  Op_getlocal = 0x62,
  Op_setlocal = 0x63,
  Op_getglobalscope = 0x64,
  Op_getscopeobject = 0x65,
  Op_getproperty = 0x66,
  Op_getouterscope = 0x67,
  Op_initproperty = 0x68,
  Op_dup_plain = 0x69,
  Op_deleteproperty = 0x6A,
  Op_pop_plain = 0x6B,
  Op_getslot = 0x6C,
  Op_setslot = 0x6D,
  Op_getglobalslot = 0x6E,
  Op_setglobalslot = 0x6F,
  Op_convert_s = 0x70,
  Op_esc_xelem = 0x71,
  Op_esc_xattr = 0x72,
  Op_convert_i = 0x73,
  Op_convert_u = 0x74,
  Op_convert_d = 0x75,
  Op_convert_b = 0x76,
  Op_convert_o = 0x77,
  Op_checkfilter = 0x78,
  Op_add_int = 0x79,
  Op_subtract_int = 0x7A,
  Op_multiply_int = 0x7B,
  Op_add_num = 0x7C,
  Op_subtract_num = 0x7D,
  Op_multiply_num = 0x7E,
  Op_divide_num = 0x7F,
  Op_coerce = 0x80,
  Op_coerce_b = 0x81,
  Op_coerce_a = 0x82,
  Op_coerce_i = 0x83,
  Op_coerce_d = 0x84,
  Op_coerce_s = 0x85,
  Op_astype = 0x86,
  Op_astypelate = 0x87,
  Op_coerce_u = 0x88,
  Op_coerce_o = 0x89,
  Op_ifnlt_int = 0x8A,
  Op_ifnle_int = 0x8B,
  Op_ifngt_int = 0x8C,
  Op_ifnge_int = 0x8D,
  Op_ifeq_int = 0x8E,
  Op_ifge_int = 0x8F,
  Op_negate = 0x90,
  Op_increment = 0x91,
  Op_inclocal = 0x92,
  Op_decrement = 0x93,
  Op_declocal = 0x94,
  Op_typeof = 0x95,
  Op_not = 0x96,
  Op_bitnot = 0x97,
  Op_increment_int = 0x98,
  Op_decrement_int = 0x99,
  Op_add_d = 0x9B,
  Op_ifgt_int = 0x9C,
  Op_ifle_int = 0x9D,
  Op_iflt_int = 0x9E,
  Op_ifne_int = 0x9F,
  Op_add = 0xA0,
  Op_subtract = 0xA1,
  Op_multiply = 0xA2,
  Op_divide = 0xA3,
  Op_modulo = 0xA4,
  Op_lshift = 0xA5,
  Op_rshift = 0xA6,
  Op_urshift = 0xA7,
  Op_bitand = 0xA8,
  Op_bitor = 0xA9,
  Op_bitxor = 0xAA,
  Op_equals = 0xAB,
  Op_strictequals = 0xAC,
  Op_lessthan = 0xAD,
  Op_lessequals = 0xAE,
  Op_greaterthan = 0xAF,
  Op_greaterequals = 0xB0,
  Op_instanceof = 0xB1,
  Op_istype = 0xB2,
  Op_istypelate = 0xB3,
  Op_in = 0xB4,
  Op_pushconstant = 0xB5,
  Op_getproperty_slot = 0xB6,
  Op_setproperty_slot = 0xB7,
  Op_initproperty_slot = 0xB8,
  Op_callsupermethod = 0xB9,
  Op_callgetter = 0xBA,
  Op_callsupergetter = 0xBB,
  Op_ifgt_num = 0xBC,
  Op_ifle_num = 0xBD,
  Op_iflt_num = 0xBE,
  Op_ifne_num = 0xBF,
  Op_increment_i = 0xC0,
  Op_decrement_i = 0xC1,
  Op_inclocal_i = 0xC2,
  Op_declocal_i = 0xC3,
  Op_negate_i = 0xC4,
  Op_add_i = 0xC5,
  Op_subtract_i = 0xC6,
  Op_multiply_i = 0xC7,
  Op_ifnlt_num = 0xC8,
  Op_ifnle_num = 0xC9,
  Op_ifngt_num = 0xCA,
  Op_ifnge_num = 0xCB,
  Op_ifeq_num = 0xCC,
  Op_ifge_num = 0xCD,
  Op_callclass = 0xCE,
  Op_getlocal0 = 0xD0,
  Op_getlocal1 = 0xD1,
  Op_getlocal2 = 0xD2,
  Op_getlocal3 = 0xD3,
  Op_setlocal0 = 0xD4,
  Op_setlocal1 = 0xD5,
  Op_setlocal2 = 0xD6,
  Op_setlocal3 = 0xD7,
  // Run forms written over the first op word of a run of instructions,
  // whose words stay as they were (a branch into the run runs its later
  // instructions alone):
  //   iflt_locals_int    getlocal a; getlocal b (either form); iflt_int
  //                      (both registers Int)
  //   postinc_local_int  getlocal a; inclocal_int a; setlocal b (a != b)
  //   iflt_localN_int,   as the two above with the short first read
  //   postinc_localN_int getlocalN (the register is the op's N)
  //   pushscope_local0   getlocal0; pushscope
  //   add_int_setlocal   add_int; setlocal r (either form)
  //   bitand_byte        pushbyte k; bitand
  //   subtract_int_byte  pushbyte k; subtract_int
  //   ifnlt_int_byte     pushbyte k; ifnlt_int
  //   local1_int_byte    getlocal1; ifnlt_int_byte or subtract_int_byte
  //                      (its pushbyte k); ifnlt_int or subtract_int: Int
  //                      register 1 tested against k, or less k pushed,
  //                      the register never pushed
  //   getfield_local0    getlocal0; getproperty_field
  //   getlocal0_twice    getlocal0; getlocal0
  //   addfields_local0_int getlocal0; getfield_local0 (its getproperty_field);
  //                      getfield_local0 (its getproperty_field); add_int;
  //                      setproperty_field or initproperty_field: the int
  //                      sum of two int fields of register 0's object
  //                      stored into an int field of it, this never pushed
  //   pushscope_self     getlocal0; pushscope in a body that never
  //                      writes register 0
  //   addfield_local_int getlocalN (N 1-3); getlocalN; getproperty_field;
  //                      getlocal s (either form); add_int;
  //                      setproperty_field or initproperty_field: r.b =
  //                      r.a + s of int fields of one traits, r never
  //                      pushed
  //   addprop_local      getlocalN (N 1-3); getlocalN; getproperty;
  //                      getlocal s (either form); add; setproperty or
  //                      initproperty: r.b = r.a + s of two dynamic
  //                      properties the names' caches find and a
  //                      numeric sum, r never pushed
  //   iforfields_local0_int pushtrue; getfield_local0 (its
  //                      getproperty_field); push of an int k (pushbyte,
  //                      pushshort or pushint); an _int branch to the
  //                      iffalse_bool below; pop_plain; getfield_local0
  //                      (its getproperty_field); push of an int k';
  //                      lessthan, lessequals, greaterthan or
  //                      greaterequals; iffalse_bool: the test
  //                      "a R k || b R' k'" of two int fields of register
  //                      0's object (one traits constant), no Boolean
  //                      pushed
  //   addtofield_local0_int getlocal0; getfield_local0 (its
  //                      getproperty_field); getlocal r (r 1 to 3 short,
  //                      or the long form); add_int; setproperty_field or
  //                      initproperty_field: an int field of register 0's
  //                      object plus int register r stored into an int
  //                      field of it, this never pushed
  //   addtext_local      pushstring s; getlocal r (either form); add: s
  //                      joined with the digits of an Int or UInt
  //                      register, neither operand pushed (a setlocal t;
  //                      getlocal t that follows stores the text on the
  //                      way)
  //   in_constant_slots  pushconstant k; getproperty_slot a; (a second
  //                      getproperty_slot b;) in: the name in the object
  //                      that the slot reads from a file constant reach,
  //                      read without a count and never pushed (an
  //                      iffalse_bool that follows branches on the answer)
  //   iflt_local_length_int getlocal i (the long form); getlocal a (either
  //                      form); callmethod m 0; convert_i; iflt_int: i <
  //                      a.length for an int register i, where a's entry m
  //                      is a native getter that answers the element count
  //                      (kMethod_ElementCount), no value pushed
  // A form whose operands turn out unlike its promise runs its first
  // instruction alone.
  // coerce_object mn: coerce mn where mn names Object (kept for the
  // general path): undefined becomes null, int and uint become Numbers.
  Op_iflt_locals_int = 0xD8,
  Op_postinc_local_int = 0xD9,
  Op_pushscope_local0 = 0xDA,
  Op_add_int_setlocal = 0xDB,
  Op_bitand_byte = 0xDC,
  Op_subtract_int_byte = 0xDD,
  Op_ifnlt_int_byte = 0xDE,
  Op_coerce_object = 0xDF,
  Op_iflt_local0_int = 0xE0,
  Op_iflt_local1_int = 0xE1,
  Op_iflt_local2_int = 0xE2,
  Op_iflt_local3_int = 0xE3,
  Op_postinc_local0_int = 0xE4,
  Op_postinc_local1_int = 0xE5,
  Op_postinc_local2_int = 0xE6,
  Op_postinc_local3_int = 0xE7,
  // Field forms of the _slot forms, for a receiver whose static type is a
  // class: [op][slot index + 1][offset << 5 | binding][traits constant].
  // A receiver whose traits are the code constant's (an ObjectTraitsRef
  // or StaticTraitsRef constant) has the primitive field (binding Boolean,
  // int, uint or Number) at the byte offset; any other receiver runs the
  // _slot form of the first operand.
  Op_getproperty_field = 0xE8,
  Op_setproperty_field = 0xE9,
  Op_initproperty_field = 0xEA,
  Op_getfield_local0 = 0xEB,
  Op_getlocal0_twice = 0xEC,
  Op_addfields_local0_int = 0xED,
  Op_pushscope_self = 0xEE,
  Op_debug = 0xEF,
  Op_debugline = 0xF0,
  Op_debugfile = 0xF1,
  Op_bkptline = 0xF2,
  Op_addfield_local_int = 0xF3,
  Op_addprop_local = 0xF4,
  Op_iforfields_local0_int = 0xF5,
  Op_addtofield_local0_int = 0xF6,
  // pushconstant k of one of the file's own constants (which the file
  // holds) whose value is the receiver of a callmethod reached straight
  // on: only instructions that cannot raise, branch or call lie between,
  // and none reads the receiver. The value is pushed without a count of
  // its own and VirtualMachine::mpLentReceiver notes its slot; the
  // callmethod lends it to the callee's register 0, or takes a count for
  // it when the callee may write that register or the general call runs.
  Op_pushconstant_lent = 0xF7,
  Op_addtext_local = 0xF8,
  Op_in_constant_slots = 0xF9,
  Op_local1_int_byte = 0xFB,
  Op_iflt_local_length_int = 0xFC,
};

// The kind tags of a code constant (as the pushconstant Value's kind).
enum CodeConstantTag : UInt32 {
  kConstTag_Object = 0,
  kConstTag_Class = 2,
  kConstTag_Function = 4,
  kConstTag_Namespace = 6,
};

// The field word of the _field forms: the byte offset above the 5-bit
// binding.
constexpr UInt32 kFieldBindingBits = 5;
inline UInt32 MakeFieldWord(UInt32 offset, UInt32 binding) { return offset << kFieldBindingBits | binding; }
inline UInt32 GetFieldOffset(UInt32 word) { return word >> kFieldBindingBits; }
inline UInt32 GetFieldBinding(UInt32 word) { return word & ((1u << kFieldBindingBits) - 1); }

// The words of a register read (getlocal r: 2, getlocal0 to getlocal3:
// 1); 0 for another instruction.
inline UInt32 RegisterReadWords(UInt32 op) {
  if (op == Op_getlocal) return 2;
  return op >= Op_getlocal0 && op <= Op_getlocal3 ? 1 : 0;
}
// The register that the register read at w reads, and its words.
inline UInt32 RegisterOfRead(const UInt32* w) { return w[0] == Op_getlocal ? w[1] : w[0] - Op_getlocal0; }
inline UInt32 WordsOfRead(const UInt32* w) { return w[0] == Op_getlocal ? 2 : 1; }

// Per op-code facts the translator reads (256 entries, two bytes each).
// Byte 0: bits 0-2 the number of u30 operands as a signed 3-bit field (0,
// 1 or 2; -4 for debug; -1 for op-codes byte code may not use); bit 3 the
// instruction can raise; bits 4-5 values popped; bits 6-7 values pushed.
// Byte 1: bit 0 an operand is an argument count (popped in addition,
// twice for newobject); bit 1 an operand is a multiname whose run-time
// parts are popped too.
struct OpcodeInfo {
  UInt8 Byte0;
  UInt8 Byte1;

  SInt32 GetOperandCount() const {
    const SInt32 field = Byte0 & 7;
    return field >= 4 ? field - 8 : field;
  }
  bool CanRaise() const { return (Byte0 & 0x08) != 0; }
  UInt32 GetPopCount() const { return (Byte0 >> 4) & 3; }
  UInt32 GetPushCount() const { return (Byte0 >> 6) & 3; }
  bool HasArgumentCount() const { return (Byte1 & 1) != 0; }
  bool HasRuntimeMultiname() const { return (Byte1 & 2) != 0; }

  static const OpcodeInfo& Get(UInt32 op);
};

// Whether ABC byte code may contain the op-code: false for numbers ABC
// does not define, among them those of the translator's own forms.
bool IsAbcOpcode(UInt32 op);

// The published name of an op word ("add_int", "getproperty_slot"), or
// null for numbers without an instruction.
const char* GetOpName(UInt32 op);

// Operand words that follow each op word in translated code;
// lookupswitch is variable (its count word gives the cases): -1.
extern const SInt8 kOperandWords[256];

// Operand words that follow an op word in translated code; lookupswitch
// answers -1 and numbers past 255 0.
inline SInt32 GetOperandWordCount(UInt32 op) { return op <= 0xFF ? kOperandWords[op] : 0; }

}  // namespace AS3
}  // namespace Ambrel

#endif  // AMBREL_AS3_VM_EXEC_INSTRUCTIONS_H
