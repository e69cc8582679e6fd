Attribute VB_Name = "Broken"
Option Explicit

Public Sub Unfinished()
    Debug.Print "no End Sub follows"
