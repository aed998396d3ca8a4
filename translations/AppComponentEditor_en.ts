<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>cv::EditorMainWindow</name>
    <message>
        <source>族平面</source>
        <translation>Family Plan</translation>
    </message>
    <message>
        <source>族三维</source>
        <translation>Family 3D</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Finish</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1（已修改）</source>
        <translation>%1 (modified)</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>修改参数</source>
        <translation>Change Parameter</translation>
    </message>
    <message>
        <source>关闭窗口</source>
        <translation>Close Window</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>另存为...</source>
        <translation>Save As...</translation>
    </message>
    <message>
        <source>只读</source>
        <translation>Read-only</translation>
    </message>
    <message>
        <source>已保存到 %1</source>
        <translation>Saved to %1</translation>
    </message>
    <message>
        <source>已打开 %1</source>
        <translation>Opened %1</translation>
    </message>
    <message>
        <source>打开...</source>
        <translation>Open...</translation>
    </message>
    <message>
        <source>打开“%1”</source>
        <translation>opening "%1"</translation>
    </message>
    <message>
        <source>打开族</source>
        <translation>Open Family</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>新建类型</source>
        <translation>New Type</translation>
    </message>
    <message>
        <source>族</source>
        <translation>Family</translation>
    </message>
    <message>
        <source>族名称：</source>
        <translation>Family name:</translation>
    </message>
    <message>
        <source>族文件 (*.cvfam)</source>
        <translation>Family files (*.cvfam)</translation>
    </message>
    <message>
        <source>最近打开</source>
        <translation>Recent Files</translation>
    </message>
    <message>
        <source>未保存的修改</source>
        <translation>Unsaved Changes</translation>
    </message>
    <message>
        <source>恢复未保存的修改</source>
        <translation>Restore Unsaved Changes</translation>
    </message>
    <message>
        <source>恢复</source>
        <translation>Restore</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>以后再说</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>构件编辑器</source>
        <translation>Family Editor</translation>
    </message>
    <message>
        <source>构件编辑器 - %1%2</source>
        <translation>Family Editor - %1%2</translation>
    </message>
    <message>
        <source>没有打开的族</source>
        <translation>No family open</translation>
    </message>
    <message>
        <source>用户：%1</source>
        <translation>User: %1</translation>
    </message>
    <message>
        <source>类型名称：</source>
        <translation>Type name:</translation>
    </message>
    <message>
        <source>编辑(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>载入到项目</source>
        <translation>Load into Project</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>重命名族</source>
        <translation>Rename Family</translation>
    </message>
    <message>
        <source>（无）</source>
        <translation>(none)</translation>
    </message>
</context>
<context>
    <name>cv::ProjectChooserDialog</name>
    <message>
        <source>载至项目</source>
        <translation>Load into Project</translation>
    </message>
    <message>
        <source>选择要载入族的项目：</source>
        <translation>Choose the project to load the family into:</translation>
    </message>
</context>
<context>
    <name>cv::InplaceContextView</name>
    <message>
        <source>没有项目视图</source>
        <translation>No project view</translation>
    </message>
    <message>
        <source>（视图未打开，无相机）</source>
        <translation> (view not open, no camera)</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>长方体：指定第一个角点（或输入 x,y[,z]）</source>
        <translation>Box: pick the first corner (or type x,y[,z])</translation>
    </message>
    <message>
        <source>长方体：指定对角点（或输入 宽度,深度）</source>
        <translation>Box: pick the opposite corner (or type width,depth)</translation>
    </message>
    <message>
        <source>长方体：输入高度，或捕捉到高度所在的点</source>
        <translation>Box: type the height, or snap to a point at that height</translation>
    </message>
    <message>
        <source>长方体：指定高度（或输入高度）</source>
        <translation>Box: pick the height (or type it)</translation>
    </message>
    <message>
        <source>移动：指定基点（或输入 dx,dy[,dz]）</source>
        <translation>Move: pick the base point (or type dx,dy[,dz])</translation>
    </message>
    <message>
        <source>移动：指定目标点（或输入 dx,dy[,dz]）</source>
        <translation>Move: pick the target point (or type dx,dy[,dz])</translation>
    </message>
    <message>
        <source>端点</source>
        <translation>Vertex</translation>
    </message>
    <message>
        <source>边</source>
        <translation>Edge</translation>
    </message>
    <message>
        <source>面</source>
        <translation>Face</translation>
    </message>
</context>
<context>
    <name>cv::ModelTools</name>
    <message>
        <source>长方体</source>
        <translation>Box</translation>
    </message>
    <message>
        <source>移动</source>
        <translation>Move</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>尺寸驱动参数</source>
        <translation>Size drives dimensions</translation>
    </message>
    <message>
        <source>画长方体：两个角点，然后高度</source>
        <translation>Draw a box: two corners, then the height</translation>
    </message>
    <message>
        <source>移动选中的长方体：基点，然后目标点</source>
        <translation>Move the selected box: base point, then target point</translation>
    </message>
    <message>
        <source>删除选中的长方体 (Delete)</source>
        <translation>Delete the selected box (Delete)</translation>
    </message>
    <message>
        <source>新画的长方体由宽度、深度、高度驱动</source>
        <translation>A box drawn from now on is driven by width, depth and height</translation>
    </message>
    <message>
        <source>建模</source>
        <translation>Modelling</translation>
    </message>
</context>
<context>
    <name>cv::FamilyShapeView</name>
    <message>
        <source>没有形体</source>
        <translation>No shape</translation>
    </message>
</context>
<context>
    <name>AppComponentEditor</name>
    <message>
        <source>保存族</source>
        <translation>Save Family</translation>
    </message>
    <message>
        <source>结束在位编辑</source>
        <translation>the in-place edit ends</translation>
    </message>
    <message>
        <source>项目已结束在位编辑。族“%1”的修改未保存，仍在此打开。</source>
        <translation>The project ended the in-place edit. The changes to the family "%1" are not saved; it stays open here.</translation>
    </message>
    <message>
        <source>关闭构件编辑器</source>
        <translation>closing the family editor</translation>
    </message>
    <message>
        <source>已载入到项目</source>
        <translation>Loaded into the project</translation>
    </message>
    <message>
        <source>已载入到 %1</source>
        <translation>Loaded into %1</translation>
    </message>
    <message>
        <source>打开族</source>
        <translation>Open Family</translation>
    </message>
    <message>
        <source>族“%1”有未保存的修改。是否在%2之前保存？</source>
        <translation>The family "%1" has unsaved changes. Save them before %2?</translation>
    </message>
    <message>
        <source>族“%1”有未保存的修改，已保留；未执行：%2</source>
        <translation>The family "%1" has unsaved changes, which are kept; not done: %2</translation>
    </message>
    <message>
        <source>构件编辑器上次意外结束，族“%1”有未保存的修改。是否恢复这些修改？</source>
        <translation>The family editor ended unexpectedly last time, and the family "%1" has unsaved changes. Restore them?</translation>
    </message>
    <message>
        <source>已恢复族“%1”未保存的修改</source>
        <translation>The unsaved changes of the family "%1" are restored</translation>
    </message>
    <message>
        <source>恢复族“%1”</source>
        <translation>restoring the family "%1"</translation>
    </message>
    <message>
        <source>载至项目</source>
        <translation>Load into Project</translation>
    </message>
    <message>
        <source>找不到要载入族的项目。</source>
        <translation>The project to load the family into cannot be found.</translation>
    </message>
    <message>
        <source>没有打开的族。</source>
        <translation>No family is open.</translation>
    </message>
    <message>
        <source>没有打开的项目，不能载入族。</source>
        <translation>No project is open; the family cannot be loaded.</translation>
    </message>
    <message>
        <source>项目没有应答，族未能载入。</source>
        <translation>The project did not answer; the family was not loaded.</translation>
    </message>
    <message>
        <source>参数“%1”为只读</source>
        <translation>Parameter "%1" is read-only</translation>
    </message>
    <message>
        <source>参数“%1”需要整数：%2</source>
        <translation>Parameter "%1" needs a whole number: %2</translation>
    </message>
    <message>
        <source>参数“%1”需要数值：%2</source>
        <translation>Parameter "%1" needs a number: %2</translation>
    </message>
    <message>
        <source>参数“%1”引用项目中的对象，不能在族中修改</source>
        <translation>Parameter "%1" refers to an object of a project and cannot be changed in the family</translation>
    </message>
    <message>
        <source>参数“%1”没有存储类型</source>
        <translation>Parameter "%1" has no storage type</translation>
    </message>
    <message>
        <source>参数“%1”是族的尺寸，必须大于零：%2</source>
        <translation>Parameter "%1" is a dimension of the family and must be greater than zero: %2</translation>
    </message>
    <message>
        <source>族名称为空</source>
        <translation>The family name is empty</translation>
    </message>
    <message>
        <source>族名称“%1”的首尾不能是空白</source>
        <translation>The family name "%1" cannot begin or end with blanks</translation>
    </message>
    <message>
        <source>族名称“%1”无效</source>
        <translation>The family name "%1" is not valid</translation>
    </message>
    <message>
        <source>族名称“%1”含有不能用于文件名的字符</source>
        <translation>The family name "%1" holds characters a file name cannot have</translation>
    </message>
    <message>
        <source>族“%1”没有类型“%2”</source>
        <translation>The family "%1" has no type "%2"</translation>
    </message>
    <message>
        <source>没有打开的族类型</source>
        <translation>No family type is open</translation>
    </message>
    <message>
        <source>类型“%1”没有参数“%2”</source>
        <translation>The type "%1" has no parameter "%2"</translation>
    </message>
    <message>
        <source>没有这个族类型</source>
        <translation>There is no such family type</translation>
    </message>
    <message>
        <source>没有这个参数</source>
        <translation>There is no such parameter</translation>
    </message>
    <message>
        <source>没有打开的族</source>
        <translation>No family is open</translation>
    </message>
    <message>
        <source>类型名称为空</source>
        <translation>The type name is empty</translation>
    </message>
    <message>
        <source>类型“%1”已存在</source>
        <translation>The type "%1" exists already</translation>
    </message>
    <message>
        <source>已有同名的族文件：%1</source>
        <translation>A family file of that name exists already: %1</translation>
    </message>
    <message>
        <source>长方体的数值无效</source>
        <translation>The box's values are not valid</translation>
    </message>
    <message>
        <source>长方体的尺寸必须大于零</source>
        <translation>The box's sizes must be greater than zero</translation>
    </message>
    <message>
        <source>族的形体没有这一部分</source>
        <translation>The family's shape has no such part</translation>
    </message>
    <message>
        <source>移动的距离无效</source>
        <translation>The distance to move is not valid</translation>
    </message>
    <message>
        <source>不能创建族的工作目录：%1</source>
        <translation>The family work folder cannot be created: %1</translation>
    </message>
    <message>
        <source>不能写入族文件：%1</source>
        <translation>The family file cannot be written: %1</translation>
    </message>
    <message>
        <source>打开“%1”</source>
        <translation>opening "%1"</translation>
    </message>
    <message>
        <source>新建族</source>
        <translation>creating a new family</translation>
    </message>
    <message>
        <source>在位编辑“%1”</source>
        <translation>editing "%1" in place</translation>
    </message>
    <message>
        <source>完成编辑</source>
        <translation>Finish Edit</translation>
    </message>
    <message>
        <source>不能把族交给项目。</source>
        <translation>The family cannot be handed over to the project.</translation>
    </message>
    <message>
        <source>在位编辑</source>
        <translation>In-Place Edit</translation>
    </message>
    <message>
        <source>开始这次在位编辑的项目已关闭，族未载入。编辑后的族文件保留在：%1</source>
        <translation>The project that started this in-place edit has been closed, so the family was not loaded. The edited family file is kept at: %1</translation>
    </message>
    <message>
        <source>项目正忙于另一项操作，族未载入。编辑后的族文件保留在：%1</source>
        <translation>The project is busy with another operation, so the family was not loaded. The edited family file is kept at: %1</translation>
    </message>
    <message>
        <source>项目未能载入族，项目保持不变。编辑后的族文件保留在：%1</source>
        <translation>The project could not load the family and is unchanged. The edited family file is kept at: %1</translation>
    </message>
    <message>
        <source>这次在位编辑已被项目中新的在位编辑取代，族未载入。编辑后的族文件保留在：%1</source>
        <translation>This in-place edit was replaced by a newer in-place edit in the project, so the family was not loaded. The edited family file is kept at: %1</translation>
    </message>
    <message>
        <source>项目没有确认收到族，族可能未载入。编辑后的族文件保留在：%1</source>
        <translation>The project did not confirm that it received the family; it may not have been loaded. The edited family file is kept at: %1</translation>
    </message>
    <message>
        <source>项目认为族编辑器没有响应，已不再等待这次在位编辑。完成编辑时，族仍会交给项目载入。</source>
        <translation>The project took the family editor for not responding and no longer waits for this in-place edit. When you finish, the family is still handed to the project to load.</translation>
    </message>
    <message>
        <source>项目已有一段时间没有检查族编辑器，它可能已关闭或没有响应。完成编辑时会告诉你族是否已载入。</source>
        <translation>The project has not checked on the family editor for a while; it may have closed or stopped responding. When you finish, you will be told whether the family was loaded.</translation>
    </message>
    <message>
        <source>已交给 %1，等待项目载入</source>
        <translation>Handed to %1; waiting for the project to load it</translation>
    </message>
    <message>
        <source>已交给项目，等待项目载入</source>
        <translation>Handed to the project; waiting for it to load the family</translation>
    </message>
    <message>
        <source>项目</source>
        <translation>the project</translation>
    </message>
    <message>
        <source>未载入到 %1：项目中选择了不载入</source>
        <translation>Not loaded into %1: the project chose not to load it</translation>
    </message>
    <message>
        <source>未能载入到 %1</source>
        <translation>Could not load into %1</translation>
    </message>
    <message>
        <source>未能载入到 %1：%2</source>
        <translation>Could not load into %1: %2</translation>
    </message>
    <message>
        <source>未载入：项目中没有打开的项目</source>
        <translation>Not loaded: no project is open</translation>
    </message>
</context>
</TS>
