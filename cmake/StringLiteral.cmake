# cmake -DINPUT=file -DOUTPUT=file.inc -P StringLiteral.cmake
# Writes INPUT's text as one raw C++ string literal.
file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "R\"__quenby__(${content})__quenby__\"\n")
