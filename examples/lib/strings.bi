' strings.bi - small string helpers shared by the programs
DECLARE FUNCTION Trim$ (Text$)
DECLARE FUNCTION Résumé$ (Text$, Width%)

FUNCTION Trim$ (Text$)
	Trim$ = LTRIM$(RTRIM$(Text$)) : REM both ends
END FUNCTION

FUNCTION Résumé$ (Text$, Width%)
	' Cut to Width% characters and mark the cut with an ellipsis
	IF LEN(Text$) <= Width% THEN Résumé$ = Text$: EXIT FUNCTION
	Résumé$ = LEFT$(Text$, Width% - 1) + "…"
END FUNCTION
