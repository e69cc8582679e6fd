Attribute VB_Name = "Statements"
' Lists the statements and the words of each line of a BASIC source file in
' the Immediate window, with the number of programs using TARNOCK.DLL.
' Needs the Tarnock module (TARNOCK.bas) in the same project:
'
'   ListStatements "C:\Projects\Report.bas"
Option Explicit

Public Sub ListStatements(ByVal FileName As String)
    Dim File As Integer, Source As String, Code As String
    Dim Parts() As String, N As Integer, I As Integer
    Dim Position As Integer, Word As String, Change As Integer

    Change = 1
    Debug.Print "Programs using TARNOCK.DLL:"; SETUSERCOUNT(Change)
    File = FreeFile
    Open FileName For Input As #File
    Do While Not EOF(File)
        Line Input #File, Source
        ReDim Parts(1 To NSTATEMENTS(Source) + 1)
        N = GETSTATEMENTS(Source, Parts)
        For I = 1 To N
            Debug.Print I; Parts(I)
        Next I
        Code = NOCOMMENT(Source)
        Position = 1
        Do
            Word = NEXTID(Position, Code)
            If Len(Word) > 0 Then Debug.Print "    "; Word
        Loop Until Position = 0
    Loop
    Close #File
    Change = -1
    SETUSERCOUNT Change
End Sub
