// The syllable inventory: the 182 identifiers of the syllable bank in identifier order, each
// with its name and the phonetic text it stands for (the clock's phonetic alphabet, 'ñ' as
// its ISO-8859-1 byte 0xF1; the pauses as their mark). One list for the synthesiser's
// syllableId_t, the bank tools' names and the check of the pronunciation table.
//
// Order, with v the vowel index (a e i o u), k the consonant index (b d f g j k l m n N p r R
// s t x y z H: N is 'ñ', R the strong r, H the sound of 'ch') and m the cluster index (bl br
// fl fr gl gr kl kr pl pr tr dr):
//   0..4      vowel                      v
//   5..23     lone consonant             5 + k
//   24..118   consonant + vowel          24 + 5k + v
//   119..178  cluster + vowel            119 + 5m + v
//   179..181  pauses                     espacio coma punto
// d + o is named Do.
#pragma once

// clang-format off
#define SYLLABLES(X) \
  X(a, "a") X(e, "e") X(i, "i") X(o, "o") X(u, "u") \
  X(b, "b") X(d, "d") X(f, "f") X(g, "g") X(j, "j") X(k, "k") X(l, "l") X(m, "m") X(n, "n") X(N, "\xf1") \
  X(p, "p") X(r, "r") X(R, "R") X(s, "s") X(t, "t") X(x, "x") X(y, "y") X(z, "z") X(H, "H") \
  X(ba, "ba") X(be, "be") X(bi, "bi") X(bo, "bo") X(bu, "bu") \
  X(da, "da") X(de, "de") X(di, "di") X(Do, "do") X(du, "du") \
  X(fa, "fa") X(fe, "fe") X(fi, "fi") X(fo, "fo") X(fu, "fu") \
  X(ga, "ga") X(ge, "ge") X(gi, "gi") X(go, "go") X(gu, "gu") \
  X(ja, "ja") X(je, "je") X(ji, "ji") X(jo, "jo") X(ju, "ju") \
  X(ka, "ka") X(ke, "ke") X(ki, "ki") X(ko, "ko") X(ku, "ku") \
  X(la, "la") X(le, "le") X(li, "li") X(lo, "lo") X(lu, "lu") \
  X(ma, "ma") X(me, "me") X(mi, "mi") X(mo, "mo") X(mu, "mu") \
  X(na, "na") X(ne, "ne") X(ni, "ni") X(no, "no") X(nu, "nu") \
  X(Na, "\xf1" "a") X(Ne, "\xf1" "e") X(Ni, "\xf1" "i") X(No, "\xf1" "o") X(Nu, "\xf1" "u") \
  X(pa, "pa") X(pe, "pe") X(pi, "pi") X(po, "po") X(pu, "pu") \
  X(ra, "ra") X(re, "re") X(ri, "ri") X(ro, "ro") X(ru, "ru") \
  X(Ra, "Ra") X(Re, "Re") X(Ri, "Ri") X(Ro, "Ro") X(Ru, "Ru") \
  X(sa, "sa") X(se, "se") X(si, "si") X(so, "so") X(su, "su") \
  X(ta, "ta") X(te, "te") X(ti, "ti") X(to, "to") X(tu, "tu") \
  X(xa, "xa") X(xe, "xe") X(xi, "xi") X(xo, "xo") X(xu, "xu") \
  X(ya, "ya") X(ye, "ye") X(yi, "yi") X(yo, "yo") X(yu, "yu") \
  X(za, "za") X(ze, "ze") X(zi, "zi") X(zo, "zo") X(zu, "zu") \
  X(Ha, "Ha") X(He, "He") X(Hi, "Hi") X(Ho, "Ho") X(Hu, "Hu") \
  X(bla, "bla") X(ble, "ble") X(bli, "bli") X(blo, "blo") X(blu, "blu") \
  X(bra, "bra") X(bre, "bre") X(bri, "bri") X(bro, "bro") X(bru, "bru") \
  X(fla, "fla") X(fle, "fle") X(fli, "fli") X(flo, "flo") X(flu, "flu") \
  X(fra, "fra") X(fre, "fre") X(fri, "fri") X(fro, "fro") X(fru, "fru") \
  X(gla, "gla") X(gle, "gle") X(gli, "gli") X(glo, "glo") X(glu, "glu") \
  X(gra, "gra") X(gre, "gre") X(gri, "gri") X(gro, "gro") X(gru, "gru") \
  X(kla, "kla") X(kle, "kle") X(kli, "kli") X(klo, "klo") X(klu, "klu") \
  X(kra, "kra") X(kre, "kre") X(kri, "kri") X(kro, "kro") X(kru, "kru") \
  X(pla, "pla") X(ple, "ple") X(pli, "pli") X(plo, "plo") X(plu, "plu") \
  X(pra, "pra") X(pre, "pre") X(pri, "pri") X(pro, "pro") X(pru, "pru") \
  X(tra, "tra") X(tre, "tre") X(tri, "tri") X(tro, "tro") X(tru, "tru") \
  X(dra, "dra") X(dre, "dre") X(dri, "dri") X(dro, "dro") X(dru, "dru") \
  X(espacio, " ") X(coma, ",") X(punto, ".")
// clang-format on
